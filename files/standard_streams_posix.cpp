#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "files/file_error.h"
#include "files/standard_stream_failures.h"
#include "files/standard_streams.h"

namespace files {
namespace {

constexpr const char* kNullDevice = "/dev/null";

int descriptorOf(StandardStream stream) {
  switch (stream) {
    case StandardStream::Input: return STDIN_FILENO;
    case StandardStream::Output: return STDOUT_FILENO;
    case StandardStream::Error: return STDERR_FILENO;
  }
  return -1;
}

bool isOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

}  // namespace

void guardStandardStreams() {
  for (const StandardStream stream :
       {StandardStream::Input, StandardStream::Output, StandardStream::Error}) {
    const int fd = descriptorOf(stream);
    if (isOpen(fd)) continue;
    markClosedAtStart(stream);
    // Left open for the process's life, and to the programs it starts, as a
    // standard stream is. open() takes the lowest free descriptor, which is fd: those below it
    // are open, or were opened by the turns before.
    const int flags = stream == StandardStream::Input ? O_RDONLY : O_WRONLY;
    if (::open(kNullDevice, flags | O_NOCTTY) < 0) {
      throw FileError(FileError::Operation::Open, kNullDevice, {errno, std::generic_category()});
    }
  }
}

void writeStandard(StandardStream stream, std::string_view text) {
  if (refusedAsClosed(stream)) return;
  const int fd = descriptorOf(stream);
  while (!text.empty()) {
    // One write where the system takes it whole, so that a message is never
    // split by another's.
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      keepStandardFailure(stream, written < 0 ? errno : EIO);
      return;
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

std::error_code closeStandardOutput() {
  // stdio keeps no error number with its error flag: a failure it saw before
  // is known only as a failure.
  const bool failedBefore = std::ferror(stdout) != 0;
  if (std::fclose(stdout) != 0) return {errno, std::generic_category()};
  if (failedBefore) return std::make_error_code(std::errc::io_error);
  return {};
}

std::optional<FileIdentity> regularFileOn(StandardStream stream) {
  struct stat status {};
  if (::fstat(descriptorOf(stream), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(status.st_dev),
                      static_cast<std::uint64_t>(status.st_ino)};
}

bool isTerminal(StandardStream stream) { return ::isatty(descriptorOf(stream)) == 1; }

void redrawTerminalLine(StandardStream stream, std::string_view text) {
  // Back to the line's start, and erase to its end (ECMA-48 EL).
  std::string line = "\r\033[K";
  line += text;
  writeStandard(stream, line);
}

// TERM says which terminal it is, as the GNU tools, less and readline read it.
bool terminalRedrawsALine(StandardStream /*stream*/) {
  const char* term = std::getenv("TERM");
  return term != nullptr && *term != '\0' && std::string_view(term) != "dumb";
}

}  // namespace files
