# Run by cpack (CPACK_PRE_BUILD_SCRIPTS, desktop/windows/CMakeLists.txt) once
# the build is installed into CPACK_TEMPORARY_DIRECTORY and before it zips
# that folder: dates every file there from the changelog's latest entry, and
# has wixl make the installer of the same folder, beside the zip. (cpack's
# External generator would stage a second copy and leave its .json
# description of the package beside the two.)
#
# Two builds of one source give byte-identical packages:
# - the zip: cpack's archive writer gives each entry SOURCE_DATE_EPOCH as its
#   modification, access and creation times (set here, for this cpack);
# - the installer: its cabinet holds each file's modification time (set here
#   on the staged files), its summary the time wixl ran (run at that same
#   moment under faketime) and a package code wixl draws at random (fixed by
#   msibuild to the one desktop/windows/CMakeLists.txt derives).
set(epoch ${CPACK_RECCONVERT_SOURCE_DATE_EPOCH})
set(ENV{SOURCE_DATE_EPOCH} ${epoch})
set(staged ${CPACK_TEMPORARY_DIRECTORY})
file(GLOB_RECURSE staged_files LIST_DIRECTORIES true ${staged}/*)
execute_process(COMMAND touch --no-dereference --date=@${epoch} ${staged} ${staged_files}
                COMMAND_ERROR_IS_FATAL ANY)
if(NOT CPACK_RECCONVERT_WIXL)
  return()  # the zip alone (desktop/windows/CMakeLists.txt says why)
endif()

set(made ${CPACK_TOPLEVEL_DIRECTORY}/${CPACK_PACKAGE_FILE_NAME}.msi)
set(package ${CPACK_PACKAGE_DIRECTORY}/${CPACK_PACKAGE_FILE_NAME}.msi)
file(REMOVE ${made})

# Runs a step of making the package, at the moment the package is dated.
string(TIMESTAMP moment "%Y-%m-%d %H:%M:%S" UTC)  # of SOURCE_DATE_EPOCH
function(run_dated what)
  set(command "")
  foreach(argument IN LISTS ARGN)
    string(REPLACE "<semicolon>" "\\;" argument "${argument}")
    list(APPEND command "${argument}")
  endforeach()
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env TZ=UTC ${CPACK_RECCONVERT_FAKETIME} -f "${moment}" ${command}
    WORKING_DIRECTORY ${staged}
    RESULT_VARIABLE status
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output)
  if(NOT status EQUAL 0 OR NOT EXISTS ${made})
    message(FATAL_ERROR "${what} failed for ${made} (status ${status}):\n${output}")
  endif()
endfunction()

# wixl reads the files named relative to the folder it runs in, and takes
# no absolute names.
set(defines "")
foreach(define IN LISTS CPACK_RECCONVERT_WIXL_DEFINES)
  if(define MATCHES "^Icon=(.*)$")
    file(RELATIVE_PATH icon ${staged} ${CMAKE_MATCH_1})
    set(define Icon=${icon})
  endif()
  list(APPEND defines --define "${define}")
endforeach()
run_dated(wixl ${CPACK_RECCONVERT_WIXL} --arch ${CPACK_RECCONVERT_WIXL_ARCHITECTURE} ${defines}
          --output ${made} ${CPACK_RECCONVERT_WXS})

# What wixl cannot write, written into its tables (recconvert.wxs names each):
# - the programs' versions in the File table, by which Windows Installer
#   decides whether to replace a file; a versioned file has no hash;
# - the condition of the component that takes .rec's default program;
# - where the search for that default looks: the default value of HKCR\.rec
#   (wixl writes no search of a key's default value), raw, in the 64-bit
#   registry for a 64-bit package;
# - the summary's package code (and its subject, author and template again,
#   which msibuild -s sets together).
set(version ${CPACK_RECCONVERT_VERSION})
set(search_type 2)  # msidbLocatorTypeRawValue
if(CPACK_RECCONVERT_WIN64)
  math(EXPR search_type "${search_type} | 16")  # msidbLocatorType64bit
endif()
set(queries
    "UPDATE `File` SET `Version` = '${version}' WHERE `File` = 'recconvert.exe' OR `File` = 'rec2txt.exe'"
    "DELETE FROM `MsiFileHash` WHERE `File_` = 'recconvert.exe'"
    "DELETE FROM `MsiFileHash` WHERE `File_` = 'rec2txt.exe'"
    "UPDATE `Component` SET `Condition` = 'NOT REC_DEFAULT OR REC_DEFAULT = \"recconvert.RecorderFile\"' WHERE `Component` = 'rec_default'"
    "DELETE FROM `RegLocator` WHERE `Signature_` = 'RecDefaultSearch'"
    "INSERT INTO `RegLocator` (`Signature_`, `Root`, `Key`, `Type`) VALUES ('RecDefaultSearch', 0, '.rec', ${search_type})")
set(query_options "")
foreach(query IN LISTS queries)
  list(APPEND query_options -q "${query}")
endforeach()
# The template, "x64;1033" or "Intel;1033", is one argument: passed through a placeholder, as
# a CMake list would split it.
run_dated(msibuild ${CPACK_RECCONVERT_MSIBUILD} ${made} ${query_options}
          -s "${CPACK_RECCONVERT_SUMMARY}" "${CPACK_PACKAGE_VENDOR}"
          "${CPACK_RECCONVERT_MSI_PLATFORM}<semicolon>1033" "{${CPACK_RECCONVERT_PACKAGE_CODE}}")
file(COPY_FILE ${made} ${package})
message(STATUS "- package: ${package} generated.")
