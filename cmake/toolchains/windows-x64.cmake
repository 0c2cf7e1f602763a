# 64-bit Windows (x86-64) with MinGW-w64 (Debian: g++-mingw-w64-x86-64-posix).
#   cmake --preset windows-x64     (built, and tested under Wine)
set(MINGW_TRIPLET x86_64-w64-mingw32)
set(MINGW_PROCESSOR AMD64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
