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

struct ProcessorShare::Before {
  cpu_set_t processors;
};

ProcessorShare::ProcessorShare(std::size_t place, std::size_t count) {
  auto before = std::make_unique<Before>();
  if (::sched_getaffinity(0, sizeof before->processors, &before->processors) != 0) return;
  cpu_set_t share;
  CPU_ZERO(&share);
  std::size_t seen = 0;
  for (int processor = 0; processor < CPU_SETSIZE; ++processor) {
    if (!CPU_ISSET(processor, &before->processors)) continue;
    if (seen++ % count == place) CPU_SET(processor, &share);
  }
  if (seen >= count && ::sched_setaffinity(0, sizeof share, &share) == 0)
    before_ = std::move(before);
}

ProcessorShare::~ProcessorShare() {
  if (before_) ::sched_setaffinity(0, sizeof before_->processors, &before_->processors);
}

}  // namespace files
