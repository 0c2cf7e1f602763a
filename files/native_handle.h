// The operating system's handle of an open file or folder, as the file
// layer's classes hold it without naming any system type.
#ifndef FILES_NATIVE_HANDLE_H_
#define FILES_NATIVE_HANDLE_H_

#include <cstdint>

namespace files {

// A file descriptor on POSIX systems, a HANDLE on Windows: an integer wide
// enough for either. kNoHandle is neither's valid value (-1 is no descriptor,
// and INVALID_HANDLE_VALUE).
using NativeHandle = std::intptr_t;
inline constexpr NativeHandle kNoHandle = -1;

}  // namespace files

#endif  // FILES_NATIVE_HANDLE_H_
