# The libraries a cross build for Windows takes from the host, which has none
# built for the target:
#
#  - nlohmann-json is header-only, but Debian's CMake package of it adds
#    -isystem /usr/include, which puts glibc's headers before MinGW's. Its
#    headers are copied into the build folder instead and found through a
#    small package of our own (nlohmann_json_DIR).
#  - GoogleTest and GoogleMock are built from Debian's source
#    (/usr/src/googletest, package googletest) with the target's compiler,
#    under the names their installed package gives them (GTest::gtest, ...).
set(RECCONVERT_HOST_INCLUDE_DIR /usr/include CACHE PATH
    "Where the host's nlohmann-json headers are, copied for the cross build")
set(RECCONVERT_GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH
    "GoogleTest's source, built with the cross compiler for the tests")

set(staged ${PROJECT_BINARY_DIR}/host-headers)
set(packages ${PROJECT_BINARY_DIR}/host-packages)

# One header folder staged, and a package of name that provides it as target.
function(stage_header_library name folder target)
  if(NOT EXISTS ${RECCONVERT_HOST_INCLUDE_DIR}/${folder})
    message(FATAL_ERROR "${name}: ${RECCONVERT_HOST_INCLUDE_DIR}/${folder} is missing "
                        "(scripts/install-deps.sh installs it)")
  endif()
  file(COPY ${RECCONVERT_HOST_INCLUDE_DIR}/${folder} DESTINATION ${staged})
  file(WRITE ${packages}/${name}/${name}Config.cmake
       "if(NOT TARGET ${target})\n"
       "  add_library(${target} INTERFACE IMPORTED)\n"
       "  set_target_properties(${target} PROPERTIES\n"
       "    INTERFACE_SYSTEM_INCLUDE_DIRECTORIES \"${staged}\"\n"
       "    INTERFACE_INCLUDE_DIRECTORIES \"${staged}\")\n"
       "endif()\n")
  # Any version asked for is the one staged, whose number is the host
  # package's (for the notices of what the programs compile in).
  get_filename_component(host_root ${RECCONVERT_HOST_INCLUDE_DIR} DIRECTORY)
  file(GLOB host_version_files ${host_root}/share/cmake/${name}/${name}ConfigVersion.cmake
       ${host_root}/lib/cmake/${name}/${name}ConfigVersion.cmake
       ${host_root}/lib/*/cmake/${name}/${name}ConfigVersion.cmake)
  set(version_line "")
  if(host_version_files)
    list(GET host_version_files 0 host_version_file)
    file(STRINGS ${host_version_file} version_line REGEX "^set\\(PACKAGE_VERSION \"" LIMIT_COUNT 1)
  endif()
  file(WRITE ${packages}/${name}/${name}ConfigVersion.cmake
       "${version_line}\nset(PACKAGE_VERSION_COMPATIBLE TRUE)\n")
  set(${name}_DIR ${packages}/${name} CACHE PATH "${name}, staged for the cross build" FORCE)
endfunction()

stage_header_library(nlohmann_json nlohmann nlohmann_json::nlohmann_json)

# Before include(CTest) defines BUILD_TESTING, which is ON unless set otherwise.
if((NOT DEFINED BUILD_TESTING OR BUILD_TESTING) AND NOT TARGET GTest::gtest)
  if(NOT EXISTS ${RECCONVERT_GOOGLETEST_SOURCE_DIR}/CMakeLists.txt)
    message(FATAL_ERROR "GoogleTest's source is not at ${RECCONVERT_GOOGLETEST_SOURCE_DIR} "
                        "(Debian: googletest)")
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(${RECCONVERT_GOOGLETEST_SOURCE_DIR} ${PROJECT_BINARY_DIR}/googletest
                   EXCLUDE_FROM_ALL SYSTEM)
  foreach(library gtest gtest_main gmock gmock_main)
    if(NOT TARGET GTest::${library})  # GoogleTest 1.11 and later name them so themselves
      add_library(GTest::${library} ALIAS ${library})
    endif()
  endforeach()
endif()
