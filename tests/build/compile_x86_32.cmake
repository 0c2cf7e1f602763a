# Builds for 32-bit x86 with SSE2 (this kernel may not run 32-bit programs,
# so building is the check): first the text formatter alone, for a processor
# with the vector instructions but without the 64-bit moves the vector path
# needs, so the portable path must be the one chosen; then rec2txt with the
# decoder and the whole file layer, whose offsets must be 64-bit there too.
# Skipped (SKIP_REGULAR_EXPRESSION) where no 32-bit C++ library is installed
# (Debian: g++-multilib).
#   cmake -DCOMPILER=c++ -DGENERATOR=Ninja -DSOURCE_DIR=... -DOUTPUT_DIR=... -P compile_x86_32.cmake
set(flags -m32 -msse2 -std=c++20 -Wall -Wextra -Wpedantic -Werror)

file(WRITE ${OUTPUT_DIR}/x86_32_probe.cpp "#include <cstddef>\nint main() { return 0; }\n")
execute_process(COMMAND ${COMPILER} ${flags} -fsyntax-only ${OUTPUT_DIR}/x86_32_probe.cpp
                RESULT_VARIABLE probe OUTPUT_QUIET ERROR_QUIET)
if(NOT probe EQUAL 0)
  message("SKIPPED: no 32-bit C++ library for ${COMPILER} -m32 (install g++-multilib)")
  return()
endif()

execute_process(COMMAND ${COMPILER} ${flags} -O2 -I${SOURCE_DIR}
                        -c ${SOURCE_DIR}/formats/text_format.cpp
                        -o ${OUTPUT_DIR}/text_format_x86_32.o
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "formats/text_format.cpp does not compile for 32-bit x86 with SSE2")
endif()

set(build ${OUTPUT_DIR}/x86_32_build)
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${build} -G ${GENERATOR}
                        -DCMAKE_BUILD_TYPE=Release
                        -DCMAKE_CXX_COMPILER=${COMPILER}
                        -DCMAKE_TOOLCHAIN_FILE=${SOURCE_DIR}/cmake/toolchains/linux-x86-32.cmake
                        -DRECCONVERT_COMMAND_LINE_ONLY=ON
                        # No 32-bit builds of the decompressors' libraries are
                        # installed: the build that refuses compressed files.
                        -DRECCONVERT_COMPRESSED_FORMATS=
                OUTPUT_QUIET RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the 32-bit x86 build of rec2txt cannot be configured")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${build} --target rec2txt --parallel 2
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "rec2txt does not build for 32-bit x86")
endif()
