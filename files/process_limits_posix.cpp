#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <thread>

#include "files/process_limits.h"

namespace files {

std::uint64_t raiseOpenFileLimit() {
  rlimit limit{};
  // Not known: the least any system gives (POSIX's _POSIX_OPEN_MAX).
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 20;
  if (limit.rlim_cur != limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  return limit.rlim_cur;
}

// The affinity mask; where it cannot be read (a machine of more processors
// than a cpu_set_t holds), those the system has.
std::size_t usableProcessors() {
  cpu_set_t set;
  if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
    return static_cast<std::size_t>(CPU_COUNT(&set));
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace files
