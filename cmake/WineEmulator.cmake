# Runs the programs of a 64-bit Windows build under Wine, for the tests
# (CMAKE_CROSSCOMPILING_EMULATOR: CTest and test discovery run every test
# program through it). A 32-bit build gets none: this machine's kernel cannot
# run 32-bit programs, so its tests are built and not run.
#
# The emulator is a script in the build folder (cmake/wine-run.sh.in): its
# Wine prefix is there too, made by the first program it runs, and the
# wineserver is started apart from the program's output, so that CTest does
# not wait for a server that keeps the test's pipes open.
if(NOT CMAKE_SYSTEM_PROCESSOR STREQUAL "AMD64")
  message(STATUS "Windows ${CMAKE_SYSTEM_PROCESSOR}: the tests are built, not run "
                 "(this machine runs no 32-bit programs)")
  return()
endif()
find_program(RECCONVERT_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(RECCONVERT_WINE64 NAMES wine64)
find_program(RECCONVERT_WINESERVER NAMES wineserver PATHS /usr/lib/wine)
if(NOT RECCONVERT_WINE64 OR NOT RECCONVERT_WINESERVER)
  message(STATUS "Wine (wine64, wineserver) not found: the Windows tests are built, not run")
  return()
endif()
set(WINE_PREFIX ${PROJECT_BINARY_DIR}/wine-prefix)
configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.sh.in ${PROJECT_BINARY_DIR}/wine-run @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_BINARY_DIR}/wine-run)
