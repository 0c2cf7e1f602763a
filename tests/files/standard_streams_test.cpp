// The standard streams and the limit of open files, each changed in a child
// process of its own, which reports what it found as text.
#include "files/standard_streams.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <functional>
#include <string>

#include "files/process_limits.h"

namespace {

using files::StandardStream;

// Runs check in a forked child and returns what it returned; "child ended
// abnormally" when it did not get that far.
std::string inChild(const std::function<std::string()>& check) {
  int report[2];
  if (::pipe(report) != 0) return "no pipe";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(report[0]);
    const std::string found = check();
    const bool sent =
        ::write(report[1], found.data(), found.size()) == static_cast<ssize_t>(found.size());
    ::_exit(sent ? 0 : 1);
  }
  ::close(report[1]);
  std::string found;
  char buffer[512];
  for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;) {
    found.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(report[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? found : "child ended abnormally";
}

std::string linkOf(int fd) {
  char target[PATH_MAX];
  const ssize_t n =
      ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target);
  return n < 0 ? "closed" : std::string(target, static_cast<std::size_t>(n));
}

// The descriptor the next open() gets.
int lowestFree() {
  const int fd = ::open("/dev/null", O_RDONLY);
  ::close(fd);
  return fd;
}

// Every combination of closed descriptors among 0, 1 and 2: each closed one
// is /dev/null afterwards, read-only on 0 and write-only on 1 and 2; each
// open one is as it was; and nothing else is left open, so the next file
// opened gets the descriptor it would have got with all three open.
TEST(GuardStandardStreams, PutsDevNullOnExactlyTheClosedOnes) {
  for (int closed = 0; closed < 8; ++closed) {
    const std::string found = inChild([closed] {
      std::string links[3];
      for (int fd = 0; fd < 3; ++fd) links[fd] = linkOf(fd);
      const int firstFree = lowestFree();
      for (int fd = 0; fd < 3; ++fd) {
        if ((closed & (1 << fd)) != 0) ::close(fd);
      }
      files::guardStandardStreams();
      std::string problems;
      for (int fd = 0; fd < 3; ++fd) {
        const bool wasClosed = (closed & (1 << fd)) != 0;
        const std::string expected = wasClosed ? "/dev/null" : links[fd];
        if (linkOf(fd) != expected) {
          problems += std::to_string(fd) + " is " + linkOf(fd) + ", not " + expected + "; ";
        }
        const int mode = ::fcntl(fd, F_GETFL) & O_ACCMODE;
        if (wasClosed && mode != (fd == 0 ? O_RDONLY : O_WRONLY)) {
          problems += std::to_string(fd) + " has access mode " + std::to_string(mode) + "; ";
        }
      }
      if (lowestFree() != firstFree) problems += "a descriptor more is open; ";
      return problems;
    });
    EXPECT_EQ(found, "") << "closed: " << ((closed & 1) ? "0 " : "") << ((closed & 2) ? "1 " : "")
                         << ((closed & 4) ? "2" : "");
  }
}

// The soft limit goes up to the hard one, never past it.
TEST(RaiseOpenFileLimit, RaisesTheSoftLimitToTheHardOne) {
  const struct {
    rlim_t soft;
    rlim_t hard;
  } cases[] = {{16, 16}, {16, 512}, {256, 257}};
  for (const auto& c : cases) {
    const std::string found = inChild([c] {
      const rlimit start{c.soft, c.hard};
      if (::setrlimit(RLIMIT_NOFILE, &start) != 0) return std::string("cannot set the limit");
      const std::uint64_t returned = files::raiseOpenFileLimit();
      rlimit now{};
      ::getrlimit(RLIMIT_NOFILE, &now);
      return std::to_string(returned) + " " + std::to_string(now.rlim_cur) + " " +
             std::to_string(now.rlim_max);
    });
    const std::string hard = std::to_string(c.hard);
    EXPECT_EQ(found, hard + " " + hard + " " + hard) << c.soft << " of " << c.hard;
  }
}

// What stdio held for standard output, or failed to write there before,
// is a failure when it is closed; /dev/full fails every write with ENOSPC.
TEST(CloseStandardOutput, ReportsWhatStdioCouldNotWrite) {
  const struct {
    const char* name;
    bool flushedBefore;  // the failure met by an fflush() before the close
    const char* output;  // where standard output goes
    std::string expected;
  } cases[] = {
      {"written at the close", false, "/dev/full",
       std::make_error_code(std::errc::no_space_on_device).message()},
      {"failed before", true, "/dev/full", std::make_error_code(std::errc::io_error).message()},
      {"stored", false, "/dev/null", "none"},
  };
  for (const auto& c : cases) {
    const std::string found = inChild([&c] {
      const int fd = ::open(c.output, O_WRONLY);
      ::dup2(fd, STDOUT_FILENO);
      ::close(fd);
      std::fputs("text", stdout);
      if (c.flushedBefore) std::fflush(stdout);
      const std::error_code failure = files::closeStandardOutput();
      return failure ? failure.message() : std::string("none");
    });
    EXPECT_EQ(found, c.expected) << c.name;
  }
}

// What writeStandard() could not write is kept, the first failure of each
// stream, and forgotten once taken.
TEST(WriteStandard, KeepsTheFirstFailureOfEachStreamUntilTaken) {
  const std::string found = inChild([] {
    const int full = ::open("/dev/full", O_WRONLY);
    ::dup2(full, STDERR_FILENO);
    ::close(full);
    int ends[2];
    if (::pipe(ends) != 0) return std::string("no pipe");
    ::close(ends[0]);  // no reader: EPIPE, with SIGPIPE ignored
    ::dup2(ends[1], STDOUT_FILENO);
    ::close(ends[1]);
    ::signal(SIGPIPE, SIG_IGN);
    files::writeStandard(StandardStream::Output, "summary");
    files::writeStandard(StandardStream::Error, "message");
    // A later failure of another kind (EBADF) on a descriptor open for reading.
    const int readOnly = ::open("/dev/null", O_RDONLY);
    ::dup2(readOnly, STDERR_FILENO);
    ::close(readOnly);
    files::writeStandard(StandardStream::Error, "message");
    const files::StandardStreamFailures first = files::takeStandardStreamFailures();
    const files::StandardStreamFailures again = files::takeStandardStreamFailures();
    return first.output.message() + "; " + first.error.message() + "; " +
           (again.output || again.error ? "kept" : "forgotten");
  });
  EXPECT_EQ(found, std::make_error_code(std::errc::broken_pipe).message() + "; " +
                       std::make_error_code(std::errc::no_space_on_device).message() +
                       "; forgotten");
}

}  // namespace
