# The page's tests from the native build's CTest: they live in the web build
# (cmake --preset web), which this runs where it is configured, and which is
# skipped, saying so, where it is not.
#   cmake -DWEB_BUILD=DIR -P run_web_tests.cmake
if(NOT EXISTS ${WEB_BUILD}/CTestTestfile.cmake)
  message("SKIPPED: the web build is not configured at ${WEB_BUILD} "
          "(cmake --preset web && cmake --build --preset web && ctest --preset web)")
  return()
endif()
execute_process(COMMAND ${CMAKE_CTEST_COMMAND} --test-dir ${WEB_BUILD} --output-on-failure -j4
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the web build's tests failed")
endif()
