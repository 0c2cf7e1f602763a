#include "recorder/file_io.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <new>
#include <random>
#include <utility>

#include "recorder/quoting.h"

namespace recorder {
namespace {

std::string verb(FileError::Operation operation) {
  switch (operation) {
    case FileError::Operation::Open: return "open";
    case FileError::Operation::Read: return "read";
    case FileError::Operation::Create: return "create";
    case FileError::Operation::Write: return "write";
    case FileError::Operation::Commit: return "finish writing";
  }
  return "use";
}

std::string describe(FileError::Operation operation, const std::filesystem::path& path,
                     std::error_code code, const std::string& detail) {
  return "cannot " + verb(operation) + " " + quotedName(path.string()) + ": " +
         (detail.empty() ? code.message() : detail);
}

std::error_code lastError() { return {errno, std::generic_category()}; }

const char* kindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

// Temporary names start with a dot and carry a random suffix, so they neither
// clash with each other nor show among the user's files while being written.
// The target's name is cut short where the whole of it would make the
// temporary name longer than a name may be (NAME_MAX), so that every name
// that can be written can also be written through a temporary file.
std::filesystem::path temporaryNameFor(const std::filesystem::path& target, std::mt19937_64& rng) {
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  static constexpr std::size_t kSuffixSize = 8;
  static constexpr std::size_t kAddedSize = 1 + 1 + kSuffixSize + 4;  // "." name "." suffix ".tmp"
  std::string suffix(kSuffixSize, '0');
  for (char& c : suffix) c = kDigits[rng() % (sizeof kDigits - 1)];
  std::string name(1, '.');
  name.append(target.filename().string().substr(0, NAME_MAX - kAddedSize))
      .append(1, '.')
      .append(suffix)
      .append(".tmp");
  return target.parent_path() / name;
}

}  // namespace

IoBuffer::IoBuffer(std::size_t size) {
  constexpr std::size_t kHugePage = std::size_t{2} << 20;
  const std::size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
  void* const memory = std::aligned_alloc(kHugePage, rounded);
  if (memory == nullptr) throw std::bad_alloc();
  data_.reset(static_cast<std::uint8_t*>(memory));
  ::madvise(memory, rounded, MADV_HUGEPAGE);  // a hint: ordinary pages where it is not taken
}

void IoBuffer::Free::operator()(std::uint8_t* p) const { std::free(p); }

FileError::FileError(Operation operation, std::filesystem::path path, std::error_code code,
                     const std::string& detail)
    : std::runtime_error(describe(operation, path, code, detail)),
      operation_(operation),
      path_(std::move(path)),
      code_(code) {}

// ---------------------------------------------------------------------------

InputFile::InputFile(const std::filesystem::path& path) : path_(path) {
  // O_NONBLOCK so that opening a FIFO with no writer returns at once.
  fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd_ < 0) throw FileError(FileError::Operation::Open, path, lastError());
  struct stat status {};
  if (::fstat(fd_, &status) != 0) {
    const auto code = lastError();
    ::close(fd_);
    throw FileError(FileError::Operation::Open, path, code);
  }
  if (!S_ISREG(status.st_mode)) {
    ::close(fd_);
    throw FileError(FileError::Operation::Open, path,
                    std::make_error_code(std::errc::invalid_argument),
                    std::string("not a regular file (") + kindOf(status.st_mode) + ")");
  }
  ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
  ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
  size_ = static_cast<std::uint64_t>(status.st_size);
}

InputFile::InputFile(InputFile&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)), size_(other.size_) {}

InputFile::~InputFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::size_t InputFile::read(void* buffer, std::size_t size) {
  auto* out = static_cast<char*>(buffer);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd_, out + done, size - done);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      throw FileError(FileError::Operation::Read, path_, lastError());
    }
    done += static_cast<std::size_t>(n);
  }
  return done;
}

// ---------------------------------------------------------------------------

OutputFile::OutputFile(std::filesystem::path target, std::filesystem::path temporary, int fd)
    : target_(std::move(target)), temporary_(std::move(temporary)), fd_(fd) {}

namespace {

// The new file takes the target's name by renaming, which the target's own
// permissions do not govern: a target that could not be opened for writing is
// refused here as opening it would be (effective rights, so root still may).
void checkReplaceable(const std::filesystem::path& target) {
  struct stat existing {};
  if (::stat(target.c_str(), &existing) != 0) return;  // nothing there yet
  if (S_ISDIR(existing.st_mode)) {
    throw FileError(FileError::Operation::Create, target,
                    std::make_error_code(std::errc::is_a_directory));
  }
  if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
    throw FileError(FileError::Operation::Create, target, lastError());
  }
}

}  // namespace

OutputFile OutputFile::replacing(const std::filesystem::path& target) {
  checkReplaceable(target);
  // Seeded once per thread: seeding reads the kernel's entropy and fills 2.5 KiB
  // of state, which costs more than the rest of creating a small file.
  thread_local std::mt19937_64 rng(std::random_device{}());
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto temporary = temporaryNameFor(target, rng);
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      // Keep the permissions of a file being replaced.
      struct stat existing {};
      if (::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
        ::fchmod(fd, existing.st_mode & 07777);
      }
      return OutputFile(target, std::move(temporary), fd);
    }
    if (errno != EEXIST) break;
  }
  throw FileError(FileError::Operation::Create, target, lastError());
}

OutputFile OutputFile::standardOutput() { return OutputFile("standard output", {}, STDOUT_FILENO); }

OutputFile::OutputFile(OutputFile&& other) noexcept
    : target_(std::move(other.target_)),
      temporary_(std::move(other.temporary_)),
      fd_(std::exchange(other.fd_, -1)) {
  other.temporary_.clear();
}

OutputFile::~OutputFile() { discard(); }

void OutputFile::discard() noexcept {
  if (temporary_.empty()) return;  // standard output is not ours to close
  if (fd_ >= 0) ::close(fd_);
  ::unlink(temporary_.c_str());
  fd_ = -1;
  temporary_.clear();
}

void OutputFile::write(const void* data, std::size_t size) {
  const auto* in = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd_, in, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw FileError(FileError::Operation::Write, target_, lastError());
    }
    in += n;
    size -= static_cast<std::size_t>(n);
  }
}

void OutputFile::commit() {
  if (temporary_.empty()) return;
  // close() can report a deferred write error (NFS, quotas): the data is not
  // safe until it has returned 0.
  const int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0) {
    throw FileError(FileError::Operation::Write, target_, lastError());
  }
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
    throw FileError(FileError::Operation::Commit, target_, lastError());
  }
  temporary_.clear();
}

}  // namespace recorder
