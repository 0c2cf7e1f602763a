// The limits the system sets a process, as far as the file layer meets them.
// Part of the file layer, beside file_io.h.
#ifndef FILES_PROCESS_LIMITS_H_
#define FILES_PROCESS_LIMITS_H_

#include <cstdint>

namespace recorder {

// Raises the process's soft limit of open files (RLIMIT_NOFILE) to its hard
// limit, as any process may, and returns the limit then in force: the number
// of descriptors it may hold, the standard streams included.
std::uint64_t raiseOpenFileLimit();

}  // namespace recorder

#endif  // FILES_PROCESS_LIMITS_H_
