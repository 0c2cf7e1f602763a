// Folders held open, and the links that may be followed from them: see
// Folder and untrustedLinkReason in folder.h.
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>
#include <utility>
#include <vector>

#include "files/file_facts.h"
#include "files/file_layer_posix.h"
#include "files/folder.h"

namespace files {
namespace {

namespace fs = std::filesystem;

std::error_code errorOf(int error) { return {error, std::generic_category()}; }

// The system's own limit of links followed in one path.
constexpr int kMostLinks = 40;

// A descriptor closed when it goes.
class OwnedFd {
 public:
  explicit OwnedFd(int fd = -1) : fd_(fd) {}
  OwnedFd(OwnedFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  OwnedFd& operator=(OwnedFd&& other) noexcept {
    if (this != &other) reset(std::exchange(other.fd_, -1));
    return *this;
  }
  ~OwnedFd() { reset(); }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

// The text of the link name in folderFd; an error code when it cannot be read.
std::string readLink(int folderFd, const std::string& name, std::error_code& error) {
  std::string text(PATH_MAX, '\0');
  const ssize_t size = ::readlinkat(folderFd, name.c_str(), text.data(), text.size());
  if (size < 0) {
    error = errorOf(errno);
    return {};
  }
  if (static_cast<std::size_t>(size) == text.size()) {
    error = std::make_error_code(std::errc::filename_too_long);
    return {};
  }
  text.resize(static_cast<std::size_t>(size));
  return text;
}

// The parts of a path between its slashes; empty parts left out, except
// that a path ending in a slash ends in "." (it names a folder).
std::vector<std::string> partsOf(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t slash = std::min(path.find('/', start), path.size());
    if (slash > start) parts.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  if (!path.empty() && path.back() == '/') parts.emplace_back(".");
  return parts;
}

// The parts of path in runs whose text, slashes between, is shorter than
// the longest path the system looks up at once: each run is looked up in
// one call on the folder the run before it led to.
std::vector<std::string> runsOf(const std::string& path) {
  std::vector<std::string> runs;
  if (!path.empty() && path.front() == '/') runs.emplace_back("/");
  for (const std::string& part : partsOf(path)) {
    if (runs.empty() || (runs.back() != "/" && runs.back().size() + 1 + part.size() >= PATH_MAX)) {
      runs.push_back(part);
    } else {
      runs.back() += (runs.back() == "/" ? "" : "/") + part;
    }
  }
  return runs;
}

// Opens the folder below (relative, no "..") beneath folderFd without
// following any link: one openat2 where the kernel has it (Linux 5.6),
// otherwise folder by folder, each opened only if it is no link; a path
// longer than the system looks up at once in runs of parts. Returns the
// descriptor, or -errno; a link on the way gives -ELOOP.
int openBeneath(int folderFd, const fs::path& below) {
  if (below.native().size() >= PATH_MAX) {
    OwnedFd current(::fcntl(folderFd, F_DUPFD_CLOEXEC, 0));
    for (const std::string& run : runsOf(below.native())) {
      if (current.get() < 0) return -errno;
      const int next = openBeneath(current.get(), run);
      if (next < 0) return next;
      current.reset(next);
    }
    return current.release();
  }
  open_how how{};
  how.flags = kFolderFlags;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
  const long fd = ::syscall(SYS_openat2, folderFd, below.c_str(), &how, sizeof how);
  if (fd >= 0) return static_cast<int>(fd);
  if (errno != ENOSYS && errno != EPERM) return -errno;  // EPERM: a sandbox that forbids it
  OwnedFd current(::fcntl(folderFd, F_DUPFD_CLOEXEC, 0));
  if (current.get() < 0) return -errno;
  for (const std::string& part : partsOf(below.native())) {
    if (part == "..") return -EXDEV;  // as RESOLVE_BENEATH refuses it
    // O_PATH | O_NOFOLLOW opens a link itself rather than failing: its kind
    // is then asked of the descriptor, which nothing can swap.
    OwnedFd next(::openat(current.get(), part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (next.get() < 0) return -errno;
    struct stat status {};
    if (::fstat(next.get(), &status) != 0) return -errno;
    if (S_ISLNK(status.st_mode)) return -ELOOP;
    if (!S_ISDIR(status.st_mode)) return -ENOTDIR;
    current = std::move(next);
  }
  return current.release();
}

std::string detailOf(int error) {
  return error == ELOOP ? "a folder on the way is a symbolic link; not followed" : std::string();
}

[[noreturn]] void fail(FileError::Operation operation, const fs::path& shownAs, int error,
                       const std::string& detail = {}) {
  throw FileError(operation, shownAs, errorOf(error), detail.empty() ? detailOf(error) : detail);
}

}  // namespace

std::string untrustedLinkReason(std::uint32_t owner) {
  if (owner == ::geteuid() || owner == 0) return {};
  return "a symbolic link owned by " + userName(owner) + ", not by this user or root; not followed";
}

int openFolderPath(const fs::path& path) {
  if (path.native().size() < PATH_MAX) {
    const int fd = ::open(path.empty() ? "." : path.c_str(), kFolderFlags);
    return fd >= 0 ? fd : -errno;
  }
  OwnedFd current(::open(".", kFolderFlags));
  for (const std::string& run : runsOf(path.native())) {
    if (current.get() < 0) return -errno;
    current.reset(::openat(current.get(), run.c_str(), kFolderFlags));
  }
  return current.get() >= 0 ? current.release() : -errno;
}

Folder Folder::open(const fs::path& path, FileError::Operation operation) {
  const int fd = openFolderPath(path);
  if (fd < 0) fail(operation, path, -fd);
  return Folder(fd);
}

Folder::Folder(Folder&& other) noexcept : handle_(std::exchange(other.handle_, kNoHandle)) {}

Folder& Folder::operator=(Folder&& other) noexcept {
  if (this != &other) {
    if (handle_ >= 0) ::close(descriptorOf(handle_));
    handle_ = std::exchange(other.handle_, kNoHandle);
  }
  return *this;
}

Folder::~Folder() {
  if (handle_ >= 0) ::close(descriptorOf(handle_));
}

Folder Folder::beneath(const fs::path& below, const fs::path& shownAs) const {
  const int fd = openBeneath(descriptorOf(handle_), below.empty() ? fs::path(".") : below);
  if (fd < 0) fail(FileError::Operation::Open, shownAs, -fd);
  return Folder(fd);
}

Folder Folder::makeBeneath(const fs::path& below, const fs::path& shownAs) const {
  if (const int fd = openBeneath(descriptorOf(handle_), below.empty() ? fs::path(".") : below);
      fd >= 0) {
    return Folder(fd);
  } else if (fd != -ENOENT) {
    fail(FileError::Operation::Create, shownAs, -fd);
  }
  // Made folder by folder, each entered as openBeneath enters it: a link
  // planted in place of one meanwhile is refused, never followed.
  OwnedFd current(::fcntl(descriptorOf(handle_), F_DUPFD_CLOEXEC, 0));
  if (current.get() < 0) fail(FileError::Operation::Create, shownAs, errno);
  for (const std::string& part : partsOf(below.native())) {
    if (::mkdirat(current.get(), part.c_str(), 0777) != 0 && errno != EEXIST) {
      fail(FileError::Operation::Create, shownAs, errno);
    }
    const int next = openBeneath(current.get(), part);
    if (next < 0) fail(FileError::Operation::Create, shownAs, -next);
    current.reset(next);
  }
  return Folder(current.release());
}

std::vector<Folder::Entry> Folder::entries(const fs::path& shownAs) const {
  const int listFd = ::openat(descriptorOf(handle_), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listFd < 0) fail(FileError::Operation::Read, shownAs, errno);
  DIR* const listing = ::fdopendir(listFd);
  if (listing == nullptr) {
    const int error = errno;
    ::close(listFd);
    fail(FileError::Operation::Read, shownAs, error);
  }
  std::vector<Entry> found;
  errno = 0;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    unsigned char type = entry->d_type;
    if (type == DT_UNKNOWN) {  // file systems that do not tell it in the listing
      struct stat status {};
      if (::fstatat(descriptorOf(handle_), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
        type = S_ISREG(status.st_mode)   ? DT_REG
               : S_ISDIR(status.st_mode) ? DT_DIR
               : S_ISLNK(status.st_mode) ? DT_LNK
                                         : DT_UNKNOWN;
      }
    }
    found.push_back({name, type == DT_REG   ? EntryType::Regular
                           : type == DT_DIR ? EntryType::Directory
                           : type == DT_LNK ? EntryType::Link
                                            : EntryType::Other});
    errno = 0;
  }
  const int error = errno;
  ::closedir(listing);
  if (error != 0) fail(FileError::Operation::Read, shownAs, error);
  return found;
}

Folder::Target Folder::follow(const std::string& name, const fs::path& shownAs,
                              FileError::Operation operation) const {
  OwnedFd current(::fcntl(descriptorOf(handle_), F_DUPFD_CLOEXEC, 0));
  if (current.get() < 0) fail(operation, shownAs, errno);
  std::vector<std::string> left{name};  // the parts still to walk, the next one last
  bool followed = false;
  // Links followed, and looks repeated because an entry changed meanwhile.
  for (int turns = 0; turns <= kMostLinks;) {
    const std::string part = std::move(left.back());
    left.pop_back();
    const bool last = left.empty();
    struct stat status {};
    if (::fstatat(current.get(), part.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT && last) return {Folder(current.release()), part, false, followed, 0};
      fail(operation, shownAs, errno);
    }
    if (S_ISLNK(status.st_mode)) {
      if (const std::string refusal = untrustedLinkReason(status.st_uid); !refusal.empty()) {
        fail(operation, shownAs, EPERM, refusal);
      }
      std::error_code error;
      const std::string text = readLink(current.get(), part, error);
      if (error) fail(operation, shownAs, error.value());
      // The text read must be the link's that was looked at: a link's text
      // never changes, so the same link still there is the same text.
      struct stat again {};
      if (::fstatat(current.get(), part.c_str(), &again, AT_SYMLINK_NOFOLLOW) != 0 ||
          again.st_ino != status.st_ino || again.st_dev != status.st_dev) {
        left.push_back(part);  // changed meanwhile: looked at again
        ++turns;
        continue;
      }
      if (!text.empty() && text.front() == '/') current.reset(::open("/", kFolderFlags));
      if (current.get() < 0) fail(operation, shownAs, errno);
      const std::vector<std::string> parts = partsOf(text);
      left.insert(left.end(), parts.rbegin(), parts.rend());
      if (left.empty()) left.emplace_back(".");
      followed = true;
      ++turns;
      continue;
    }
    if (last)
      return {Folder(current.release()), part, true, followed, status.st_mode, status.st_uid};
    if (!S_ISDIR(status.st_mode)) fail(operation, shownAs, ENOTDIR);
    // Entered only if it is still the folder looked at, not a link put there since.
    OwnedFd next(::openat(current.get(), part.c_str(), kFolderFlags | O_NOFOLLOW));
    if (next.get() < 0) {
      if (errno != ENOTDIR && errno != ELOOP) fail(operation, shownAs, errno);
      left.push_back(part);
      ++turns;
      continue;
    }
    current = std::move(next);
  }
  fail(operation, shownAs, ELOOP, "too many symbolic links, or a link that keeps changing");
}

}  // namespace files
