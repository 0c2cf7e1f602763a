// Linux: the calling thread's affinity, which the threads it starts inherit.
#include <sched.h>

#include "tests/support/processors.h"

namespace testing_support {

struct OneProcessor::Allowed {
  cpu_set_t processors;
};

OneProcessor::OneProcessor() : before_(std::make_unique<Allowed>()) {
  // Filled in place, so the destructor has the earlier set to put back.
  cpu_set_t& all = before_->processors;
  if (sched_getaffinity(0, sizeof all, &all) != 0) return;
  cpu_set_t one;
  CPU_ZERO(&one);
  // Takes the lowest allowed processor: with 2 and 3 allowed, only 2 stays.
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &all)) {
      CPU_SET(cpu, &one);
      break;
    }
  }
  ok_ = sched_setaffinity(0, sizeof one, &one) == 0;
}

OneProcessor::~OneProcessor() {
  // 0 names the calling thread, so the object must be destroyed on the thread that made it.
  if (ok_) sched_setaffinity(0, sizeof before_->processors, &before_->processors);
}

}  // namespace testing_support
