# 32-bit Windows (x86) with MinGW-w64 (Debian: g++-mingw-w64-i686-posix), with
# SSE2 as every processor that runs a Windows of this century has.
#   cmake --preset windows-x86     (built; this kernel cannot run its programs)
set(MINGW_TRIPLET i686-w64-mingw32)
set(MINGW_PROCESSOR x86)
set(CMAKE_C_FLAGS_INIT "-msse2")
set(CMAKE_CXX_FLAGS_INIT "-msse2")
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
