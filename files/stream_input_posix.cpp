/*
 * Opens standard input or a FIFO and reads it front to back. Each factory checks what the
 * descriptor is before a StreamInput reaches the caller, and the owned flag it passes decides
 * whether the destructor closes that descriptor.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "files/file_error.h"
#include "files/file_layer_posix.h"
#include "files/stream_input.h"

namespace files {
namespace {

FileError openError(const std::filesystem::path& path, std::errc code, const char* detail) {
  return FileError(FileError::Operation::Open, path, std::make_error_code(code), detail);
}

}  // namespace

StreamInput StreamInput::standardInput() {
  const std::filesystem::path name = "standard input";
  struct stat status {};
  // Fails with EBADF when the process was started with descriptor 0 closed.
  if (::fstat(STDIN_FILENO, &status) != 0) {
    throw FileError(FileError::Operation::Open, name, lastError());
  }
  if (::isatty(STDIN_FILENO)) {
    throw openError(name, std::errc::inappropriate_io_control_operation,
                    "it is a terminal; pipe a recorder file into it");
  }
  if (S_ISDIR(status.st_mode)) throw openError(name, std::errc::is_a_directory, "a directory");
  return StreamInput(name, STDIN_FILENO, false);
}

StreamInput StreamInput::fifo(const std::filesystem::path& path) {
  // Without O_NONBLOCK: like any reader of a pipe, this waits for its writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) throw FileError(FileError::Operation::Open, path, lastError());
  // Owns fd from here on, so that a throw from either check below closes it.
  StreamInput stream(path, fd, true);
  struct stat status {};
  if (::fstat(fd, &status) != 0) throw FileError(FileError::Operation::Open, path, lastError());
  // Asked of the open descriptor, not the path, so the file checked is the one read.
  if (!S_ISFIFO(status.st_mode)) throw openError(path, std::errc::invalid_argument, "not a FIFO");
  return stream;
}

StreamInput::~StreamInput() {
  if (owned_ && handle_ >= 0) ::close(descriptorOf(handle_));
}

std::size_t StreamInput::readSome(void* buffer, std::size_t size) {
  while (true) {
    const ssize_t n = ::read(descriptorOf(handle_), buffer, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    // EINTR means a signal came before any byte did: nothing is lost by asking again.
    if (errno != EINTR) throw FileError(FileError::Operation::Read, path_, lastError());
  }
}

}  // namespace files
