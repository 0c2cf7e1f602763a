# The installer of a Windows build: run by cpack's External generator
# (desktop/windows/CMakeLists.txt) once the build is installed into
# CPACK_TEMPORARY_DIRECTORY, it has wixl make the Windows Installer package
# from recconvert.wxs, and hands the package back to cpack, which puts it
# beside the zip.
set(staged ${CPACK_TEMPORARY_DIRECTORY})
set(package ${CPACK_TEMPORARY_DIRECTORY}/${CPACK_PACKAGE_FILE_NAME}.msi)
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
execute_process(
  COMMAND ${CPACK_RECCONVERT_WIXL} --arch ${CPACK_RECCONVERT_WIXL_ARCHITECTURE} ${defines}
          --output ${package} ${CPACK_RECCONVERT_WXS}
  WORKING_DIRECTORY ${staged}
  RESULT_VARIABLE status
  OUTPUT_VARIABLE output
  ERROR_VARIABLE output)
if(NOT status EQUAL 0 OR NOT EXISTS ${package})
  message(FATAL_ERROR "wixl could not make ${package} (status ${status}):\n${output}")
endif()
set(CPACK_EXTERNAL_BUILT_PACKAGES ${package})
