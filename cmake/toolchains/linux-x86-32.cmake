# 32-bit x86 Linux on an x86-64 host with multilib (Debian: g++-multilib):
# programs that run on a 32-bit system, with SSE2 as every such processor
# of this century has.
#   cmake -S . -B build/x86-32 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/linux-x86-32.cmake \
#         -DRECCONVERT_COMMAND_LINE_ONLY=ON
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_FLAGS_INIT "-m32 -msse2")
set(CMAKE_CXX_FLAGS_INIT "-m32 -msse2")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
# The header-only libraries (nlohmann-json) are the host's own.
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
