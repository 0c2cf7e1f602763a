# Compiles the text formatter for 32-bit x86 with SSE2: a processor with the
# vector instructions but without the 64-bit moves the vector path needs, so
# the portable path must be the one chosen. Skipped (SKIP_REGULAR_EXPRESSION)
# where no 32-bit C++ library is installed (Debian: g++-multilib).
#   cmake -DCOMPILER=c++ -DSOURCE_DIR=... -DOUTPUT_DIR=... -P compile_x86_32.cmake
set(flags -m32 -msse2 -std=c++20 -Wall -Wextra -Wpedantic -Werror)

file(WRITE ${OUTPUT_DIR}/x86_32_probe.cpp "#include <cstddef>\nint main() { return 0; }\n")
execute_process(COMMAND ${COMPILER} ${flags} -fsyntax-only ${OUTPUT_DIR}/x86_32_probe.cpp
                RESULT_VARIABLE probe OUTPUT_QUIET ERROR_QUIET)
if(NOT probe EQUAL 0)
  message("SKIPPED: no 32-bit C++ library for ${COMPILER} -m32 (install g++-multilib)")
  return()
endif()

execute_process(COMMAND ${COMPILER} ${flags} -O2 -I${SOURCE_DIR}
                        -c ${SOURCE_DIR}/recorder/text_format.cpp
                        -o ${OUTPUT_DIR}/text_format_x86_32.o
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "recorder/text_format.cpp does not compile for 32-bit x86 with SSE2")
endif()
