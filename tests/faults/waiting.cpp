/*
 * Waits by sleeping in the kernel until there is a reason to look again. In awaitInFolder an
 * inotify descriptor and, if a process is given, a pidfd wake one poll call; the condition is then
 * asked afresh, and what the events say is dropped. awaitFileClockPast sleeps tick by tick on the
 * clock itself. System calls that fail in awaitInFolder end as std::system_error.
 */
#include "tests/faults/waiting.h"

#include <poll.h>
#include <sys/inotify.h>
#include <sys/pidfd.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace faults {
namespace {

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  // A copy would close the same descriptor twice.
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

[[noreturn]] void fail(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

void drain(int fd) {
  alignas(inotify_event) char events[4096];
  // Ends only because the descriptor is non-blocking: once the queue is empty, read fails instead
  // of waiting.
  while (::read(fd, events, sizeof events) > 0) {
  }
}

bool later(const timespec& a, const timespec& b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

}  // namespace

Awaited awaitInFolder(const std::filesystem::path& folder, pid_t pid,
                      const std::function<bool()>& happened, std::chrono::milliseconds safetyNet) {
  const Descriptor changes(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (changes.get() < 0) fail("inotify_init1");
  constexpr std::uint32_t kChanges =
      IN_CREATE | IN_MOVED_TO | IN_MODIFY | IN_CLOSE_WRITE | IN_DELETE | IN_MOVED_FROM | IN_ATTRIB;
  if (::inotify_add_watch(changes.get(), folder.c_str(), kChanges) < 0) fail("inotify_add_watch");
  // A pidfd is readable once its process has ended, whoever collects it.
  const Descriptor end(pid > 0 ? ::pidfd_open(pid, 0) : -1);
  if (pid > 0 && end.get() < 0 && errno != ESRCH) fail("pidfd_open");
  const bool gone = pid > 0 && end.get() < 0;  // ended and collected already
  const auto deadline = std::chrono::steady_clock::now() + safetyNet;
  // Asked only once the watch is set, so that no change is missed between.
  for (;;) {
    if (happened()) return Awaited::Happened;
    if (gone) return Awaited::ProcessEnded;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return Awaited::TimedOut;
    pollfd watched[2] = {{changes.get(), POLLIN, 0}, {end.get(), POLLIN, 0}};
    // After a signal the loop comes back here with the time left worked out anew, so interruptions
    // don't extend the wait.
    const int ready = ::poll(watched, end.get() >= 0 ? 2 : 1, static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR) fail("poll");
    // The process may have made its last change just before it ended, so the condition is asked
    // once more.
    if (ready > 0 && (watched[1].revents & POLLIN) != 0) {
      return happened() ? Awaited::Happened : Awaited::ProcessEnded;
    }
    // Emptied before happened() is asked again: a change after this wakes the next poll.
    if (ready > 0) drain(changes.get());
  }
}

void awaitFileClockPast(const timespec& since) {
  timespec tick{};
  ::clock_getres(CLOCK_REALTIME_COARSE, &tick);
  for (;;) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    if (later(now, since)) return;
    // The next tick at the earliest; again if the clock lagged behind.
    timespec wake{since.tv_sec + tick.tv_sec, since.tv_nsec + tick.tv_nsec};
    // Carries into the seconds: 999,000,000 + 4,000,000 ns becomes one second more and 3,000,000
    // ns.
    if (wake.tv_nsec >= 1'000'000'000) {
      ++wake.tv_sec;
      wake.tv_nsec -= 1'000'000'000;
    }
    ::clock_nanosleep(CLOCK_REALTIME, TIMER_ABSTIME, &wake, nullptr);
  }
}

}  // namespace faults
