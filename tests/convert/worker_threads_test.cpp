#include "convert/worker_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using convert::runWorkers;

// Which threads ran work(), and how often.
struct Calls {
  std::mutex mutex;
  std::multiset<std::thread::id> threads;

  void record() {
    const std::lock_guard lock(mutex);
    threads.insert(std::this_thread::get_id());
  }
};

TEST(RunWorkersTest, RunsTheWorkOnceOnEachThreadTheCallingOneIncluded) {
  const struct {
    std::size_t threads;
    std::size_t calls;  // none asked for is the calling thread alone
  } cases[] = {{0, 1}, {1, 1}, {2, 2}, {5, 5}};
  for (const auto& c : cases) {
    Calls calls;
    runWorkers(c.threads, [&] { calls.record(); });
    EXPECT_EQ(calls.threads.size(), c.calls) << c.threads << " threads";
    EXPECT_EQ(calls.threads.count(std::this_thread::get_id()), 1u) << c.threads << " threads";
    EXPECT_EQ(std::set<std::thread::id>(calls.threads.begin(), calls.threads.end()).size(), c.calls)
        << c.threads << " threads: each call on a thread of its own";
  }
}

TEST(RunWorkersTest, SharedWorkIsDoneOnceAndWhollyBeforeItReturns) {
  constexpr std::size_t kJobs = 1000;
  std::atomic<std::size_t> next{0};
  std::vector<std::atomic<int>> done(kJobs);
  runWorkers(4, [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < kJobs;) done[i].fetch_add(1);
  });
  for (std::size_t i = 0; i < kJobs; ++i) ASSERT_EQ(done[i].load(), 1) << "job " << i;
}

TEST(RunWorkersTest, RethrowsAHelpersFailureAfterEveryThreadHasReturned) {
  // The helpers fail, the calling thread does not: a failure on a helper
  // thread must neither end the process nor be lost, and the others still
  // finish their share before it is rethrown.
  const std::thread::id caller = std::this_thread::get_id();
  std::atomic<int> finished{0};
  EXPECT_THROW(runWorkers(3,
                          [&] {
                            finished.fetch_add(1);
                            if (std::this_thread::get_id() != caller) {
                              throw std::runtime_error("a helper failed");
                            }
                          }),
               std::runtime_error);
  EXPECT_EQ(finished.load(), 3);
}

}  // namespace
