// The one count of the processors this process may use, which rec2txt's
// jobs, the converter's threads and the Python reader go by: the affinity
// mask, not the processors the machine has.
#include "files/process_limits.h"

#include <gtest/gtest.h>

#include "tests/support/processors.h"

namespace files {
namespace {

TEST(ProcessLimitsTest, UsableProcessorsAreThoseTheProcessMayRunOn) {
  const std::size_t all = files::usableProcessors();
  ASSERT_GE(all, 1u);
  {
    const testing_support::OneProcessor one;
    ASSERT_TRUE(one.ok());
    EXPECT_EQ(files::usableProcessors(), 1u);
  }
  EXPECT_EQ(files::usableProcessors(), all);
}

// Of two threads, the second takes every second processor, from the second
// on: half of them, rounded down, while its share lives. (Windows leaves a
// thread's processors to the system: nothing is kept there.)
TEST(ProcessLimitsTest, AShareKeepsTheThreadToItsPartWhileItLives) {
  const std::size_t all = files::usableProcessors();
  if (all < 2) GTEST_SKIP() << "one processor: no share is kept";
  {
    const files::ProcessorShare share(1, 2);
#ifdef _WIN32
    EXPECT_EQ(usableProcessors(), all);
#else
    EXPECT_EQ(files::usableProcessors(), all / 2);
#endif
  }
  EXPECT_EQ(files::usableProcessors(), all);
}

}  // namespace
}  // namespace files
