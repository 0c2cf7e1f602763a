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

// Keeps the calling thread, while this lives, to its share of the
// processors it may run on: of `count` threads, the one at `place` takes
// every count-th of them, from the place-th on. The threads of a conversion
// so never run on one processor, where they would take turns while others
// idle; within its share the system still moves a thread where there is room.
// Nothing is kept where there are fewer processors than threads, or where the
// system does not let a thread choose (Windows: a thread's processors are
// left to the system).
class ProcessorShare {
 public:
  ProcessorShare(std::size_t place, std::size_t count);
  ~ProcessorShare();
  ProcessorShare(const ProcessorShare&) = delete;
  ProcessorShare& operator=(const ProcessorShare&) = delete;

 private:
  struct Before;                    // where the thread could run before, as each system records it
  std::unique_ptr<Before> before_;  // null where nothing was kept
};

}  // namespace files

#endif  // FILES_PROCESS_LIMITS_H_
