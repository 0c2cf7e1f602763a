// The processors the test program's threads may run on.
#ifndef TESTS_SUPPORT_PROCESSORS_H_
#define TESTS_SUPPORT_PROCESSORS_H_

#include <memory>

namespace testing_support {

// While it lives, this thread and the threads it starts run on one
// processor only: the first this process may use. ok() is false where the
// system refused.
class OneProcessor {
 public:
  OneProcessor();
  ~OneProcessor();
  OneProcessor(const OneProcessor&) = delete;
  OneProcessor& operator=(const OneProcessor&) = delete;
  bool ok() const { return ok_; }

 private:
  struct Allowed;  // what was allowed before, as each system records it
  std::unique_ptr<Allowed> before_;
  bool ok_ = false;
};

}  // namespace testing_support

#endif  // TESTS_SUPPORT_PROCESSORS_H_
