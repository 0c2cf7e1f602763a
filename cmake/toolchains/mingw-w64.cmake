# What the two Windows toolchains share: Debian's MinGW-w64 cross compilers of
# the posix thread model (std::thread, std::mutex and std::call_once need it),
# programs linked statically so that they run without any DLL beside them,
# and nothing of the host's found in place of the target's. The file that
# includes this one sets MINGW_TRIPLET and MINGW_PROCESSOR first.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${MINGW_PROCESSOR})

set(CMAKE_C_COMPILER ${MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_TRIPLET}-windres)

# Headers, libraries and CMake packages come from the target's tree only:
# the host's would be for Linux. The header-only libraries the build needs
# (nlohmann-json) and GoogleTest are provided another way
# (cmake/CrossLibraries.cmake).
set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C and C++ runtimes and winpthreads linked in: an executable that needs
# no libstdc++-6.dll, libgcc_s or libwinpthread-1.dll beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# Optimised programs without their symbol table, a third of their size: the
# files the packages hold are the build's own (desktop/windows/), where
# stripping each package's copy would stamp each with a time of its own.
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s")
