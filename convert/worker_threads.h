// Work shared among several threads, the calling one among them: rec2txt's
// files and the Python reader's blocks of records are taken in turn by
// threads running the same loop over what they share.
#ifndef CONVERT_WORKER_THREADS_H_
#define CONVERT_WORKER_THREADS_H_

#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace convert {

// Runs work() on `threads` threads at once (at least one), the calling
// thread one of them, and returns when every one has returned. work() takes
// its share from what the threads share (a counter of jobs, a reader's
// blocks) until nothing is left. Where the system grants fewer threads (a
// process limit reached), those started and the calling thread do it all,
// so nothing is left undone for want of a thread. The first exception that
// work() throws on any thread is rethrown here once all have returned: work()
// that fails should tell the others to stop taking more.
inline void runWorkers(std::size_t threads, const std::function<void()>& work) {
  std::mutex mutex;
  std::exception_ptr firstError;
  const auto worker = [&] {
    try {
      work();
    } catch (...) {
      const std::lock_guard lock(mutex);
      if (!firstError) firstError = std::current_exception();
    }
  };
  {
    std::vector<std::jthread> helpers;
    try {
      for (std::size_t t = 1; t < threads; ++t) helpers.emplace_back(worker);
    } catch (const std::system_error&) {
      // Fewer helpers than asked for: the work is shared among those there are.
    }
    worker();
  }  // joins the helpers
  if (firstError) std::rethrow_exception(firstError);
}

}  // namespace convert

#endif  // CONVERT_WORKER_THREADS_H_
