// Windows: the process's affinity, since a thread starts with the process's,
// not with that of the thread that starts it.
#include <windows.h>

#include "tests/support/processors.h"

namespace testing_support {

struct OneProcessor::Allowed {
  DWORD_PTR processors = 0;
};

OneProcessor::OneProcessor() : before_(std::make_unique<Allowed>()) {
  DWORD_PTR system = 0;
  if (!::GetProcessAffinityMask(::GetCurrentProcess(), &before_->processors, &system) ||
      before_->processors == 0) {
    return;
  }
  const DWORD_PTR all = before_->processors;
  ok_ = ::SetProcessAffinityMask(::GetCurrentProcess(), all & (~all + 1)) != 0;  // the lowest
}

OneProcessor::~OneProcessor() {
  if (ok_) ::SetProcessAffinityMask(::GetCurrentProcess(), before_->processors);
}

}  // namespace testing_support
