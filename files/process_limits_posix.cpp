#include "files/process_limits.h"

#include <sys/resource.h>

namespace recorder {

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

}  // namespace recorder
