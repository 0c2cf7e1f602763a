# rec2txt.exe against a Linux build's rec2txt, byte for byte: the sample, a
# generated file of 2,000,000 records, and files cut at the edges the tests
# use, in each format; their summaries too (same_outputs.sh). The Linux build
# is the one beside this one (scripts/test.sh and .ci/run make it first);
# without it the test is skipped.
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  return()
endif()
set(RECCONVERT_LINUX_BUILD ${PROJECT_SOURCE_DIR}/build/release CACHE PATH
    "A Linux build whose rec2txt and recgen the Windows rec2txt.exe is compared with")
add_test(NAME Windows.SameOutputsAsTheLinuxBuild
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/same_outputs.sh ${RECCONVERT_LINUX_BUILD}
                 ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:rec2txt> ${PROJECT_SOURCE_DIR}
                 ${CMAKE_CURRENT_BINARY_DIR}/same-outputs)
set_tests_properties(Windows.SameOutputsAsTheLinuxBuild PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600)
