// InputFile on POSIX systems.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <utility>

#include "files/file_facts.h"
#include "files/file_layer_posix.h"
#include "files/input_file.h"

namespace files {

static_assert(sizeof(off_t) == 8, "files past 2 GiB need 64-bit offsets (_FILE_OFFSET_BITS=64)");

namespace {

std::int64_t nanosecondsOf(const struct timespec& time) {
  return std::int64_t{time.tv_sec} * 1'000'000'000 + time.tv_nsec;
}

FileVersion versionOf(const struct stat& status) {
  return {static_cast<std::uint64_t>(status.st_size), nanosecondsOf(status.st_mtim),
          nanosecondsOf(status.st_ctim)};
}

}  // namespace

// O_NONBLOCK so that opening a FIFO with no writer returns at once.
constexpr int kInputFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
// The size from which a file is read with sequential advice: the system's
// read-ahead window is 128 KiB, which such advice doubles.
constexpr std::uint64_t kSequentialAdviceFrom = std::uint64_t{1} << 20;

InputFile::InputFile(const std::filesystem::path& path) : path_(path) {
  takeOpened(::open(path.c_str(), kInputFlags));
}

InputFile::InputFile(const Folder& folder, const std::string& name,
                     const std::filesystem::path& shownAs, InputLinks links)
    : path_(shownAs) {
  if (links == InputLinks::Follow) {
    takeOpened(::openat(descriptorOf(folder), name.c_str(), kInputFlags));
    return;
  }
  int fd = ::openat(descriptorOf(folder), name.c_str(), kInputFlags | O_NOFOLLOW);
  if (fd < 0 && errno == ELOOP) {
    // A link: followed only as far as it may be, and the file it ends at
    // opened without following anything put there since.
    const Folder::Target target = folder.follow(name, shownAs, FileError::Operation::Open);
    fd = ::openat(descriptorOf(target.folder), target.name.c_str(), kInputFlags | O_NOFOLLOW);
  }
  takeOpened(fd);
}

void InputFile::takeOpened(NativeHandle handle) {
  handle_ = handle;
  const int fd = descriptorOf(handle);
  if (fd < 0) throw FileError(FileError::Operation::Open, path_, lastError());
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    const auto code = lastError();
    ::close(descriptorOf(std::exchange(handle_, kNoHandle)));
    throw FileError(FileError::Operation::Open, path_, code);
  }
  if (!S_ISREG(status.st_mode)) {
    ::close(descriptorOf(std::exchange(handle_, kNoHandle)));
    // A folder has its own error number, so that callers can tell it apart.
    const auto code = std::make_error_code(S_ISDIR(status.st_mode) ? std::errc::is_a_directory
                                                                   : std::errc::invalid_argument);
    throw FileError(FileError::Operation::Open, path_, code,
                    notRegularFileReason(fileTypeOf(status.st_mode)));
  }
  // O_NONBLOCK stays: it changes nothing for a regular file (open(2)), and
  // taking it off cost two system calls a file, much of a small one's cost.
  // Read-ahead of its own covers a small file whole; a larger one is read
  // front to back, which the advice lets the system read further ahead for.
  if (static_cast<std::uint64_t>(status.st_size) >= kSequentialAdviceFrom) {
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  }
  permissions_ = status.st_mode & 07777;
  readers_ = readersOf(fd, path_, status);
  opened_ = versionOf(status);
  links_ = status.st_nlink;
}

InputFile::~InputFile() {
  if (handle_ >= 0) ::close(descriptorOf(handle_));
}

namespace {

// Calls readSome(at, left, done) until size bytes arrived or it reads 0 bytes
// (the end of the file); returns the count read.
template <typename ReadSome>
std::size_t readUntil(const std::filesystem::path& path, void* buffer, std::size_t size,
                      ReadSome readSome) {
  auto* out = static_cast<char*>(buffer);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = readSome(out + done, size - done, done);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      throw FileError(FileError::Operation::Read, path, lastError());
    }
    done += static_cast<std::size_t>(n);
  }
  return done;
}

}  // namespace

std::size_t InputFile::read(void* buffer, std::size_t size) {
  return readUntil(path_, buffer, size, [this](char* at, std::size_t left, std::size_t) {
    return ::read(descriptorOf(handle_), at, left);
  });
}

std::size_t InputFile::readAt(void* buffer, std::size_t size, std::uint64_t offset) const {
  return readUntil(
      path_, buffer, size, [this, offset](char* at, std::size_t left, std::size_t done) {
        return ::pread(descriptorOf(handle_), at, left, static_cast<off_t>(offset + done));
      });
}

void InputFile::checkUnchanged() const {
  struct stat now {};
  if (::fstat(descriptorOf(handle_), &now) != 0)
    throw FileError(FileError::Operation::Read, path_, lastError());
  const FileVersion version = versionOf(now);
  const bool unchanged =
      version.size == opened_.size && version.modifiedNanoseconds == opened_.modifiedNanoseconds &&
      (version.changedNanoseconds == opened_.changedNanoseconds || now.st_nlink != links_);
  if (!unchanged) {
    throw FileError(FileError::Operation::Read, path_, std::make_error_code(std::errc::io_error),
                    "the file changed while it was read");
  }
}

}  // namespace files
