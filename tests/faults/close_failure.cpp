#include "tests/faults/close_failure.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

namespace faults {
namespace {

// The armed state is read by close() on any thread, so it is a fixed buffer
// and atomics rather than a std::string that could be reassigned meanwhile.
char failDir[PATH_MAX];
std::atomic<bool> armed{false};
std::atomic<int> failureCount{0};

bool refersToFileUnderFailDir(int fd) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[PATH_MAX];
  const ssize_t length = ::readlink(link, target, sizeof target - 1);
  if (length <= 0) return false;
  const std::size_t prefix = std::strlen(failDir);
  return static_cast<std::size_t>(length) > prefix && std::strncmp(target, failDir, prefix) == 0 &&
         target[prefix] == '/';
}

}  // namespace

CloseFailsUnder::CloseFailsUnder(const std::filesystem::path& dir) {
  const std::string canonical = std::filesystem::canonical(dir).string();
  std::snprintf(failDir, sizeof failDir, "%s", canonical.c_str());
  failureCount = 0;
  armed = true;
}

CloseFailsUnder::~CloseFailsUnder() { armed = false; }

int CloseFailsUnder::failures() const { return failureCount; }

}  // namespace faults

// Replaces the C library's close() for the whole test program; unarmed it is
// the plain system call (which is all the C library's close() is).
extern "C" int close(int fd) {
  const bool fail = faults::armed && faults::refersToFileUnderFailDir(fd);
  const long result = ::syscall(SYS_close, fd);
  if (fail && result == 0) {
    ++faults::failureCount;
    errno = EIO;
    return -1;
  }
  return static_cast<int>(result);
}
