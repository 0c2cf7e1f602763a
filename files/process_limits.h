// The limits the system sets a process, as far as the file layer and the
// converter meet them: open files, and the processors it may run on. Part
// of the file layer, beside file_io.h.
#ifndef FILES_PROCESS_LIMITS_H_
#define FILES_PROCESS_LIMITS_H_

#include <cstddef>
#include <cstdint>
#include <memory>

namespace files {

// Raises the process's soft limit of open files (RLIMIT_NOFILE) to its hard
// limit, as any process may, and returns the limit then in force: the number
// of descriptors it may hold, the standard streams included.
std::uint64_t raiseOpenFileLimit();

// The processors this process may run on, at least 1: those its affinity
// mask allows (sched_setaffinity, taskset; on Windows the process's mask),
// which may be fewer than the machine has. The one count of them that
// rec2txt's jobs, the converter's threads and the Python reader go by.
std::size_t usableProcessors();

}  // namespace files

#endif  // FILES_PROCESS_LIMITS_H_
