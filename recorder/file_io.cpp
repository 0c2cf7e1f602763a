#include "recorder/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/uio.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <random>
#include <string_view>
#include <utility>
#include <vector>

#include "recorder/quoting.h"

namespace recorder {
namespace {

std::string verb(FileError::Operation operation) {
  switch (operation) {
    case FileError::Operation::Open:
      return "open";
    case FileError::Operation::Read:
      return "read";
    case FileError::Operation::Create:
      return "create";
    case FileError::Operation::Write:
      return "write";
    case FileError::Operation::Commit:
      return "finish writing";
  }
  return "use";
}

std::string reasonOf(std::error_code code, const std::string& detail) {
  return detail.empty() ? code.message() : detail;
}

std::string describe(FileError::Operation operation, const std::filesystem::path& path,
                     std::error_code code, const std::string& detail) {
  return "cannot " + verb(operation) + " " + quotedName(path.string()) + ": " +
         reasonOf(code, detail);
}

std::error_code lastError() { return {errno, std::generic_category()}; }

const char* kindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

// ---------------------------------------------------------------------------
// Names of temporary files.
//
// ".NAME.rec<host><boot>-<pid>-<random>.tmp": hidden, unique, and telling who
// wrote it, so that a later run can recognise one left by a writer that was
// killed (see isStaleTemporary). <host> and <boot> are 8 hex digits each, a
// hash of the host name and of the kernel's boot id. The output's name is cut
// short where the whole of it would make the temporary name longer than a name
// may be (NAME_MAX), so that every name that can be written can also be
// written through a temporary file.

constexpr std::string_view kTagStart = "rec";
constexpr std::string_view kTemporaryEnd = ".tmp";
constexpr std::size_t kRandomSize = 6;
constexpr std::size_t kMaxTagSize = 3 + 16 + 1 + 10 + 1 + kRandomSize;
constexpr std::size_t kAddedSize = 1 + 1 + kMaxTagSize + 4;  // "." name "." tag ".tmp"
constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";

std::uint32_t hashOf(std::string_view text) {
  std::uint32_t hash = 2166136261u;  // FNV-1a
  for (const char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  return hash;
}

std::string readSmallFile(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  char buffer[128];
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  ::close(fd);
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

// Who writes temporary files from this process: host, boot and process.
struct Writer {
  std::uint32_t host = 0;
  std::uint32_t boot = 0;
};

const Writer& thisWriter() {
  static const Writer writer = [] {
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    return Writer{hashOf(host), hashOf(readSmallFile("/proc/sys/kernel/random/boot_id"))};
  }();
  return writer;
}

std::string hex8(std::uint32_t value) {
  std::string text(8, '0');
  for (int i = 7; i >= 0; --i, value >>= 4) text[static_cast<std::size_t>(i)] = kDigits[value & 15];
  return text;
}

std::string temporaryNameFor(const std::string& name) {
  thread_local std::mt19937_64 rng(std::random_device{}());
  std::string random(kRandomSize, '0');
  for (char& c : random) c = kDigits[rng() % (sizeof kDigits - 1)];
  std::string temporary(1, '.');
  temporary.append(name.substr(0, NAME_MAX - kAddedSize))
      .append(1, '.')
      .append(kTagStart)
      .append(hex8(thisWriter().host))
      .append(hex8(thisWriter().boot))
      .append(1, '-')
      .append(std::to_string(::getpid()))
      .append(1, '-')
      .append(random)
      .append(kTemporaryEnd);
  return temporary;
}

// The writer a temporary name of ours tells; nothing for any other name.
struct TemporaryTag {
  std::uint32_t host = 0;
  std::uint32_t boot = 0;
  pid_t pid = 0;
};

std::optional<std::uint32_t> parseHex8(std::string_view text) {
  std::uint32_t value = 0;
  for (const char c : text) {
    const char* digit = std::strchr(kDigits, c);
    if (c == '\0' || digit == nullptr || digit - kDigits >= 16) return std::nullopt;
    value = value << 4 | static_cast<std::uint32_t>(digit - kDigits);
  }
  return value;
}

std::optional<TemporaryTag> tagOf(std::string_view name) {
  if (name.size() < 2 || name[0] != '.' || !name.ends_with(kTemporaryEnd)) return std::nullopt;
  name.remove_suffix(kTemporaryEnd.size());
  const std::size_t dot = name.rfind('.');
  if (dot == 0 || dot == std::string_view::npos) return std::nullopt;
  std::string_view tag = name.substr(dot + 1);
  if (!tag.starts_with(kTagStart) || tag.size() < kTagStart.size() + 16 + 3 + kRandomSize) {
    return std::nullopt;
  }
  tag.remove_prefix(kTagStart.size());
  const auto host = parseHex8(tag.substr(0, 8));
  const auto boot = parseHex8(tag.substr(8, 8));
  tag.remove_prefix(16);
  if (!host || !boot || tag[0] != '-') return std::nullopt;
  const std::size_t dash = tag.find('-', 1);
  if (dash == std::string_view::npos || tag.size() - dash - 1 != kRandomSize) return std::nullopt;
  pid_t pid = 0;
  const auto [end, error] = std::from_chars(tag.data() + 1, tag.data() + dash, pid);
  if (error != std::errc() || end != tag.data() + dash || pid <= 0) return std::nullopt;
  return TemporaryTag{*host, *boot, pid};
}

// How long a temporary file must have been left unchanged before a sweep
// takes it for abandoned, on top of its writer being gone: a process of
// another PID namespace on this host may look gone and still be writing.
constexpr std::chrono::seconds kAbandonedAfter{60};

// A temporary file is removed by a later run only when all of this holds:
// its name is one of ours in every part; it is a regular file (not a link)
// owned by this user; it was written on this host; and its writer is gone,
// because the system was started again since, or because no process of its
// number is alive and the file has not changed for a minute. Anything else,
// also another user's file or one from another machine sharing the folder,
// stays.
bool isStaleTemporary(int folderFd, const char* name) {
  const auto tag = tagOf(name);
  if (!tag || tag->host != thisWriter().host) return false;
  struct stat status {};
  if (::fstatat(folderFd, name, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode) ||
      status.st_uid != ::geteuid()) {
    return false;
  }
  if (tag->boot != thisWriter().boot) return true;
  if (tag->pid == ::getpid()) return false;
  if (::kill(tag->pid, 0) == 0 || errno != ESRCH) return false;
  const auto modified = std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(status.st_mtim.tv_sec) +
          std::chrono::nanoseconds(status.st_mtim.tv_nsec)));
  return std::chrono::system_clock::now() - modified > kAbandonedAfter;
}

struct FolderFacts {
  // A finished file may take its name before close(): see commit().
  bool nameBeforeClose = false;
};

// Removes the stale temporary files in a folder.
void sweepStaleTemporaries(int folderFd) {
  const int listFd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listFd < 0) return;  // a folder that cannot be listed is not swept
  DIR* const listing = ::fdopendir(listFd);
  if (listing == nullptr) {
    ::close(listFd);
    return;
  }
  std::vector<std::string> stale;
  while (const dirent* entry = ::readdir(listing)) {
    if (isStaleTemporary(folderFd, entry->d_name)) stale.emplace_back(entry->d_name);
  }
  ::closedir(listing);
  for (const std::string& name : stale) ::unlinkat(folderFd, name.c_str(), 0);
}

// Whether close() on the folder's file system can report no write error that
// write() did not: true where the file system does nothing at close, as these
// local ones do (write-back errors surface only at fsync). Elsewhere (NFS,
// FUSE, CIFS, overlays) close() may flush and fail, so a file there takes its
// name only after it is closed.
bool closeReportsNoWriteErrors(int folderFd) {
  struct statfs fileSystem {};
  if (::fstatfs(folderFd, &fileSystem) != 0) return false;
  // f_type is a signed int on 32-bit x86 and the magic numbers above 2^31
  // would not fit it: compare them as the unsigned 32 bits they are.
  switch (static_cast<std::uint32_t>(fileSystem.f_type)) {
    case EXT4_SUPER_MAGIC:  // also ext2 and ext3
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
      return true;
    default:
      return false;
  }
}

// What this process learns about a folder the first time it writes there,
// when it also removes the stale temporary files in it: once is enough, and
// a folder of many outputs is listed and asked once, not once a file.
FolderFacts factsOf(int folderFd) {
  struct stat folder {};
  if (::fstat(folderFd, &folder) != 0) return {};
  const std::pair key(folder.st_dev, folder.st_ino);
  static std::mutex mutex;
  static std::map<std::pair<dev_t, ino_t>, FolderFacts> known;
  {
    std::lock_guard lock(mutex);
    if (const auto found = known.find(key); found != known.end()) return found->second;
  }
  const FolderFacts facts{closeReportsNoWriteErrors(folderFd)};
  {
    std::lock_guard lock(mutex);
    if (const auto [found, added] = known.emplace(key, facts); !added) return found->second;
  }
  sweepStaleTemporaries(folderFd);
  return facts;
}

// ---------------------------------------------------------------------------
// Named temporary files and the signals that end a process.
//
// Each named temporary file is entered in a fixed table while it exists; a
// handler for the signals that end a process removes every file in the table and
// then ends the process by the same signal, with its default action, so the
// exit status is that of the signal. The table holds only what the handler
// can use without allocating or locking: a folder descriptor, a name and an
// atomic state.

constexpr std::size_t kTableSize = 2048;  // more than rec2txt's jobs at a time
enum : int { kFree, kFilling, kArmed };

struct TemporaryEntry {
  std::atomic<int> state{kFree};
  int folderFd = -1;
  char name[NAME_MAX + 1] = {};
};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads the state");

TemporaryEntry temporaryTable[kTableSize];

extern "C" void removeTemporariesAndEndBySignal(int signal) {
  const int savedErrno = errno;
  for (TemporaryEntry& entry : temporaryTable) {
    if (entry.state.load(std::memory_order_acquire) == kArmed) {
      ::unlinkat(entry.folderFd, entry.name, 0);
    }
  }
  // The signal is blocked while its handler runs: raised again with the
  // default action, it ends the process as soon as the handler returns.
  ::signal(signal, SIG_DFL);
  ::raise(signal);
  errno = savedErrno;
}

// Enters a name in the table; -1 when the table is full (the file is then
// removed on every path but a signal's).
int enterTemporary(int folderFd, const std::string& name) {
  for (std::size_t i = 0; i < kTableSize; ++i) {
    TemporaryEntry& entry = temporaryTable[i];
    int expected = kFree;
    if (!entry.state.compare_exchange_strong(expected, kFilling)) continue;
    entry.folderFd = folderFd;
    std::memcpy(entry.name, name.c_str(), std::min(name.size() + 1, sizeof entry.name));
    entry.name[NAME_MAX] = '\0';
    entry.state.store(kArmed, std::memory_order_release);
    return static_cast<int>(i);
  }
  return -1;
}

void leaveTemporary(int& index) {
  if (index >= 0) temporaryTable[index].state.store(kFree, std::memory_order_release);
  index = -1;
}

// The signals whose default action ends the process (SIGKILL and SIGSTOP
// aside, which no handler sees, and SIGXFSZ, which is ignored instead).
std::vector<int> signalsThatEndTheProcess() {
  std::vector<int> signals = {SIGHUP,  SIGINT,    SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,
                              SIGFPE,  SIGUSR1,   SIGSEGV, SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,
                              SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS};
#ifdef SIGSTKFLT
  signals.push_back(SIGSTKFLT);
#endif
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) signals.push_back(signal);
  return signals;
}

// Installed once, before the first output: the handler for every signal
// that would end the process, where the program has left it at its default
// action (a handler or SIG_IGN of its own, such as nohup's or a sanitizer's,
// stays), and SIGXFSZ ignored so that a write past RLIMIT_FSIZE fails with
// EFBIG instead of ending the process with the temporary file left behind.
// A fault (SIGSEGV and the like) still ends the process as before, with its
// core dump, once the files are removed: the instruction runs again with the
// default action back in place.
void prepareSignals() {
  static std::once_flag once;
  std::call_once(once, [] {
    const auto isDefault = [](int signal) {
      struct sigaction current {};
      return ::sigaction(signal, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) == 0 &&
             current.sa_handler == SIG_DFL;
    };
    struct sigaction removing {};
    removing.sa_handler = removeTemporariesAndEndBySignal;
    sigfillset(&removing.sa_mask);  // one handler at a time
    for (const int signal : signalsThatEndTheProcess()) {
      if (isDefault(signal)) ::sigaction(signal, &removing, nullptr);
    }
    if (isDefault(SIGXFSZ)) ::signal(SIGXFSZ, SIG_IGN);
  });
}

// Whether /proc/self/fd names open files, as linkat needs to give an
// unnamed temporary file its name without privileges.
bool canNameUnnamedFiles() {
  static const bool available = ::access("/proc/self/fd", X_OK) == 0;
  return available;
}

}  // namespace

IoBuffer::IoBuffer(std::size_t size) {
  const std::size_t rounded = wholeHugePages(size);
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
      code_(code),
      reason_(reasonOf(code, detail)) {}

// ---------------------------------------------------------------------------

// O_NONBLOCK so that opening a FIFO with no writer returns at once.
constexpr int kInputFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

InputFile::InputFile(const std::filesystem::path& path) : path_(path) {
  takeOpened(::open(path.c_str(), kInputFlags));
}

InputFile::InputFile(const Folder& folder, const std::string& name,
                     const std::filesystem::path& shownAs, InputLinks links)
    : path_(shownAs) {
  if (links == InputLinks::Follow) {
    takeOpened(::openat(folder.descriptor(), name.c_str(), kInputFlags));
    return;
  }
  int fd = ::openat(folder.descriptor(), name.c_str(), kInputFlags | O_NOFOLLOW);
  if (fd < 0 && errno == ELOOP) {
    // A link: followed only as far as it may be, and the file it ends at
    // opened without following anything put there since.
    const Folder::Target target = folder.follow(name, shownAs, FileError::Operation::Open);
    fd = ::openat(target.folder.descriptor(), target.name.c_str(), kInputFlags | O_NOFOLLOW);
  }
  takeOpened(fd);
}

void InputFile::takeOpened(int fd) {
  fd_ = fd;
  if (fd_ < 0) throw FileError(FileError::Operation::Open, path_, lastError());
  struct stat status {};
  if (::fstat(fd_, &status) != 0) {
    const auto code = lastError();
    ::close(std::exchange(fd_, -1));
    throw FileError(FileError::Operation::Open, path_, code);
  }
  if (!S_ISREG(status.st_mode)) {
    ::close(std::exchange(fd_, -1));
    // A folder has its own error number, so that callers can tell it apart.
    const auto code = std::make_error_code(S_ISDIR(status.st_mode) ? std::errc::is_a_directory
                                                                   : std::errc::invalid_argument);
    throw FileError(FileError::Operation::Open, path_, code,
                    std::string("not a regular file (") + kindOf(status.st_mode) + ")");
  }
  ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
  ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
  size_ = static_cast<std::uint64_t>(status.st_size);
  permissions_ = status.st_mode & 07777;
  modified_ = status.st_mtim;
  changed_ = status.st_ctim;
  links_ = status.st_nlink;
}

InputFile::InputFile(InputFile&& other) noexcept
    : path_(std::move(other.path_)),
      fd_(std::exchange(other.fd_, -1)),
      size_(other.size_),
      permissions_(other.permissions_),
      modified_(other.modified_),
      changed_(other.changed_),
      links_(other.links_) {}

InputFile::~InputFile() {
  if (fd_ >= 0) ::close(fd_);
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
    return ::read(fd_, at, left);
  });
}

std::size_t InputFile::readAt(void* buffer, std::size_t size, std::uint64_t offset) const {
  return readUntil(path_, buffer, size,
                   [this, offset](char* at, std::size_t left, std::size_t done) {
                     return ::pread(fd_, at, left, static_cast<off_t>(offset + done));
                   });
}

namespace {

bool operator==(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

namespace {
std::int64_t nanosecondsOf(const struct timespec& time) {
  return std::int64_t{time.tv_sec} * 1'000'000'000 + time.tv_nsec;
}
}  // namespace

FileVersion InputFile::version() const {
  return {size_, nanosecondsOf(modified_), nanosecondsOf(changed_)};
}

void InputFile::checkUnchanged() const {
  struct stat now {};
  if (::fstat(fd_, &now) != 0) throw FileError(FileError::Operation::Read, path_, lastError());
  const bool unchanged = static_cast<std::uint64_t>(now.st_size) == size_ &&
                         now.st_mtim == modified_ &&
                         (now.st_ctim == changed_ || now.st_nlink != links_);
  if (!unchanged) {
    throw FileError(FileError::Operation::Read, path_, std::make_error_code(std::errc::io_error),
                    "the file changed while it was read");
  }
}

// ---------------------------------------------------------------------------

OutputFile::OutputFile(std::filesystem::path target, int fd)
    : target_(std::move(target)), fd_(fd) {}

namespace {

[[noreturn]] void refuse(FileError::Operation operation, const std::filesystem::path& target,
                         std::error_code code, const std::string& detail = {}) {
  throw FileError(operation, target, code, detail);
}

// What may not be replaced, even when replacing is asked for: anything but a
// regular file. Opening a device, FIFO or socket for writing would write into
// it, and renaming over it would put a file in its place (as root even over
// /dev/null). Looked at through links, so /proc/self/fd/1 is what it names.
void checkReplaceable(FileError::Operation operation, const std::filesystem::path& target,
                      mode_t mode) {
  if (S_ISDIR(mode)) refuse(operation, target, std::make_error_code(std::errc::is_a_directory));
  if (!S_ISREG(mode)) {
    refuse(operation, target, std::make_error_code(std::errc::invalid_argument),
           std::string("not a regular file (") + kindOf(mode) + "); not replaced");
  }
}

// Where an output replacing what has its name goes: the folder and name of
// the regular file there, or at the end of the links there that may be
// followed; the name itself where nothing has it yet. Refuses a link that
// may not be followed, a link to nothing (whose target would be created
// wherever the link's owner chose, as cp refuses it too), anything but a
// regular file, and a file this process may not write.
Folder::Target replaceableTarget(const Folder& folder, const std::string& name,
                                 const std::filesystem::path& target) {
  Folder::Target found = folder.follow(name, target, FileError::Operation::Create);
  if (!found.exists) {
    if (!found.followed) return found;
    refuse(FileError::Operation::Create, target, std::make_error_code(std::errc::invalid_argument),
           "a symbolic link to a missing file; not followed");
  }
  checkReplaceable(FileError::Operation::Create, target, found.mode);
  const int at = found.folder.descriptor();
  // The new file takes the name by renaming, which the file's own
  // permissions do not govern: a file that could not be opened for writing
  // is refused, as opening it would be (effective rights, so root still may).
  if (::faccessat(at, found.name.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0) {
    refuse(FileError::Operation::Create, target, lastError());
  }
  return found;
}

// Without replacing, any entry of the name (a dangling link too) is kept.
void checkNothingThere(const Folder& folder, const std::string& name,
                       const std::filesystem::path& target) {
  struct stat existing {};
  if (::fstatat(folder.descriptor(), name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
    refuse(FileError::Operation::Create, target, std::make_error_code(std::errc::file_exists));
  }
  if (errno != ENOENT) refuse(FileError::Operation::Create, target, lastError());
}

bool unnamedFilesUnsupported(int error) {
  return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

// Copies the extended attributes a careful file saver keeps: the user's own
// (user.*) and the access ACL (system.posix_acl_access). Where one cannot be
// read or set (no permission, no support) the file goes without it. A link
// put in the file's place meanwhile is not followed.
void copyExtendedAttributes(const std::string& from, int to) {
  std::vector<char> names(4096);
  ssize_t size = ::llistxattr(from.c_str(), names.data(), names.size());
  if (size < 0 && errno == ERANGE) {
    size = ::llistxattr(from.c_str(), nullptr, 0);
    if (size <= 0) return;
    names.resize(static_cast<std::size_t>(size));
    size = ::llistxattr(from.c_str(), names.data(), names.size());
  }
  if (size <= 0) return;
  std::vector<char> value;
  for (const char* name = names.data(); name < names.data() + size; name += std::strlen(name) + 1) {
    const std::string_view view(name);
    if (!view.starts_with("user.") && view != "system.posix_acl_access") continue;
    const ssize_t length = ::lgetxattr(from.c_str(), name, nullptr, 0);
    if (length < 0) continue;
    value.resize(static_cast<std::size_t>(length) + 1);
    const ssize_t got = ::lgetxattr(from.c_str(), name, value.data(), value.size());
    if (got >= 0) ::fsetxattr(to, name, value.data(), static_cast<std::size_t>(got), 0);
  }
}

void syncFolder(int folderFd) {
  const int fd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;  // a folder that cannot be read cannot be synced; nothing lost
  ::fsync(fd);         // EINVAL where a file system has nothing to sync
  ::close(fd);
}

}  // namespace

OutputFile OutputFile::replacing(const std::filesystem::path& target, Durability durability) {
  return create(target, {Existing::Replace, durability, false});
}

std::uint32_t outputModeFor(std::uint32_t inputMode) { return (inputMode & 0666) | 0200; }

OutputFile OutputFile::create(const std::filesystem::path& target, const OutputOptions& options) {
  const std::string name = target.filename().string();
  if (name.empty())
    refuse(FileError::Operation::Create, target, std::make_error_code(std::errc::is_a_directory));
  // The folder as the path gives it, links and all: the user named it.
  std::optional<Folder> folder;
  try {
    folder.emplace(Folder::open(target.parent_path(), FileError::Operation::Create));
  } catch (const FileError& error) {
    refuse(FileError::Operation::Create, target, error.code());  // named as the file asked for
  }
  return create(*folder, name, target, options);
}

OutputFile OutputFile::create(const Folder& folder, const std::string& name,
                              const std::filesystem::path& target, const OutputOptions& options) {
  prepareSignals();
  if (name.size() > NAME_MAX) {
    refuse(FileError::Operation::Create, target,
           std::make_error_code(std::errc::filename_too_long));
  }
  OutputFile out(target, -1);
  out.options_ = options;
  // Every later step works in the folder the file goes into, whatever
  // becomes of its path.
  if (options.existing == Existing::Replace) {
    Folder::Target destination = replaceableTarget(folder, name, target);
    out.name_ = std::move(destination.name);
    out.folderFd_ = destination.folder.releaseDescriptor();
  } else {
    checkNothingThere(folder, name, target);
    out.name_ = name;
    out.folderFd_ = ::fcntl(folder.descriptor(), F_DUPFD_CLOEXEC, 0);
    if (out.folderFd_ < 0) refuse(FileError::Operation::Create, target, lastError());
  }
  out.nameBeforeClose_ = factsOf(out.folderFd_).nameBeforeClose;
  const auto mode = static_cast<mode_t>(options.newFileMode & 07777);

  if (!options.namedTemporary && canNameUnnamedFiles()) {
    out.fd_ = ::openat(out.folderFd_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (out.fd_ >= 0) {
      out.unnamed_ = true;
      return out;
    }
    if (!unnamedFilesUnsupported(errno)) refuse(FileError::Operation::Create, target, lastError());
  }
  // A file being replaced may be private: its successor is kept private
  // while it is written, and gets the file's mode at commit().
  struct stat existing {};
  const bool replaces =
      options.existing == Existing::Replace &&
      ::fstatat(out.folderFd_, out.name_.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    out.hiddenName_ = temporaryNameFor(out.name_);
    out.slot_ = enterTemporary(out.folderFd_, out.hiddenName_);
    out.fd_ = ::openat(out.folderFd_, out.hiddenName_.c_str(),
                       O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, replaces ? 0600 : mode);
    if (out.fd_ >= 0) return out;
    const int error = errno;
    leaveTemporary(out.slot_);
    out.hiddenName_.clear();
    if (error != EEXIST) {
      refuse(FileError::Operation::Create, target, {error, std::generic_category()});
    }
  }
  refuse(FileError::Operation::Create, target, std::make_error_code(std::errc::file_exists));
}

OutputFile OutputFile::standardOutput() { return OutputFile("standard output", STDOUT_FILENO); }

OutputFile::OutputFile(OutputFile&& other) noexcept
    : target_(std::move(other.target_)),
      options_(other.options_),
      folderFd_(std::exchange(other.folderFd_, -1)),
      name_(std::move(other.name_)),
      hiddenName_(std::move(other.hiddenName_)),
      slot_(std::exchange(other.slot_, -1)),
      fd_(std::exchange(other.fd_, -1)),
      unnamed_(other.unnamed_),
      nameBeforeClose_(other.nameBeforeClose_),
      committed_(other.committed_),
      otherNames_(other.otherNames_),
      written_(other.written_),
      allocated_(other.allocated_),
      carry_(std::move(other.carry_)),
      carrySize_(other.carrySize_) {
  other.hiddenName_.clear();
}

OutputFile::~OutputFile() { discard(); }

void OutputFile::discard() noexcept {
  if (folderFd_ < 0) return;  // standard output is not ours to close
  if (fd_ >= 0) ::close(fd_);
  if (!hiddenName_.empty()) ::unlinkat(folderFd_, hiddenName_.c_str(), 0);
  leaveTemporary(slot_);
  ::close(folderFd_);
  fd_ = -1;
  folderFd_ = -1;
  hiddenName_.clear();
}

// Space allocated ahead of the writes beyond what reserve() was asked for: a
// step is a few of the converter's blocks, and at most this much is trimmed
// again at the end.
constexpr std::uint64_t kAllocationStep = 16 << 20;

// Writes that start and end on 64 KiB boundaries of the file are filled
// faster by the page cache (in whole large folios): 210 MB in 832 KiB writes
// took 23 to 25 ms on such boundaries, 27 to 30 ms off them (bench/README.md).
constexpr std::size_t kWriteAlignment = 64 << 10;

void OutputFile::reserve(std::uint64_t size) {
  // Standard output may be anything, and is written where it stands.
  if (folderFd_ < 0 || written_ != 0) return;
  carry_ = std::make_unique<char[]>(kWriteAlignment);
  int error = allocateTo(std::max(size, kAllocationStep));
  if (error != 0 && size < kAllocationStep) error = allocateTo(size);  // the step was more than needed
  // The least the output will take does not fit: said now, not once the
  // writes have filled the disk up to the brim.
  if (error == ENOSPC || error == EDQUOT) {
    throw FileError(FileError::Operation::Write, target_, {error, std::generic_category()});
  }
  if (error != 0) allocated_ = UINT64_MAX;  // not again: the writes allocate as they go
}

int OutputFile::allocateTo(std::uint64_t end) {
  if (::fallocate(fd_, 0, static_cast<off_t>(allocated_), static_cast<off_t>(end - allocated_)) !=
      0) {
    return errno;
  }
  allocated_ = end;
  return 0;
}

void OutputFile::write(const void* data, std::size_t size) {
  if (carry_ && written_ + size > allocated_) {
    // Past the least size, space that cannot be had is left to the writes,
    // which report it if the bytes do not fit.
    if (allocateTo(std::max(written_ + size, allocated_ + kAllocationStep)) != 0) {
      allocated_ = UINT64_MAX;
    }
  }
  written_ += size;
  auto* in = static_cast<char*>(const_cast<void*>(data));  // iovec's pointer is not const
  if (!carry_) {
    iovec part{in, size};
    writeFully(&part, 1);
    return;
  }
  const std::size_t total = carrySize_ + size;
  const std::size_t aligned = total / kWriteAlignment * kWriteAlignment;
  if (aligned == 0) {
    std::memcpy(carry_.get() + carrySize_, in, size);
    carrySize_ = total;
    return;
  }
  const std::size_t fromData = aligned - carrySize_;
  iovec parts[2] = {{carry_.get(), carrySize_}, {in, fromData}};
  writeFully(parts, 2);
  carrySize_ = size - fromData;
  std::memcpy(carry_.get(), in + fromData, carrySize_);
}

void OutputFile::writeFully(iovec* parts, int count) {
  while (count > 0) {
    const ssize_t n = ::writev(fd_, parts, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw FileError(FileError::Operation::Write, target_, lastError());
    }
    auto done = static_cast<std::size_t>(n);
    while (count > 0 && done >= parts->iov_len) {
      done -= parts->iov_len;
      ++parts;
      --count;
    }
    if (count > 0) {
      parts->iov_base = static_cast<char*>(parts->iov_base) + done;
      parts->iov_len -= done;
    }
  }
}

// Gives the new file what the file it replaces carried, as careful savers do:
// owner and group where this process may set them, the ACL and user extended
// attributes, and the mode. The set-user-ID and set-group-ID bits are kept
// only with the owner and group they were granted by: a file written by root
// over another user's set-user-ID program must not become a set-user-ID root
// program. The ACL goes before the mode, whose group bits are the ACL's mask.
bool OutputFile::applyMetadataOfReplaced() {
  if (options_.existing != Existing::Replace) return false;
  struct stat old {};
  // Nothing to replace; or a link put in the file's place since it was
  // looked at, which the rename then replaces without following.
  if (::fstatat(folderFd_, name_.c_str(), &old, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(old.st_mode)) {
    return false;
  }
  checkReplaceable(FileError::Operation::Commit, target_, old.st_mode);
  otherNames_ = old.st_nlink - 1;
  // Where the owner may not be given, the group alone may be; where neither
  // may, the file stays the process's, and the check below clears the set-ID bits.
  [[maybe_unused]] const bool ownedAsBefore =
      ::fchown(fd_, old.st_uid, old.st_gid) == 0 ||
      ::fchown(fd_, static_cast<uid_t>(-1), old.st_gid) == 0;
  struct stat now {};
  ::fstat(fd_, &now);
  mode_t mode = old.st_mode & 07777;
  if (now.st_uid != old.st_uid || now.st_gid != old.st_gid) mode &= ~mode_t{S_ISUID | S_ISGID};
  char folder[64];
  std::snprintf(folder, sizeof folder, "/proc/self/fd/%d/", folderFd_);
  copyExtendedAttributes(folder + name_, fd_);
  if (::fchmod(fd_, mode) != 0) throw FileError(FileError::Operation::Write, target_, lastError());
  return true;
}

// Gives the unnamed file the output's name in one linkat, which fails when
// the name is taken by anything (a dangling link too), so it never replaces:
// no hidden name, no rename. Used only where close() reports no write error
// (see closeReportsNoWriteErrors), so that naming before closing loses no
// report. Returns false when a file appeared meanwhile that may be replaced.
bool OutputFile::linkToOwnName() {
  char self[64];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd_);
  if (::linkat(AT_FDCWD, self, folderFd_, name_.c_str(), AT_SYMLINK_FOLLOW) != 0) {
    if (errno == EEXIST && options_.existing == Existing::Replace) return false;
    throw FileError(FileError::Operation::Commit, target_, lastError());
  }
  unnamed_ = false;
  if (::close(std::exchange(fd_, -1)) != 0) {
    // Not expected on these file systems; should it happen, the file that
    // was just named is taken back rather than left without its report.
    const std::error_code code = lastError();
    ::unlinkat(folderFd_, name_.c_str(), 0);
    throw FileError(FileError::Operation::Write, target_, code);
  }
  return true;
}

// Moves the finished file from its hidden name to its own, as options_ say.
void OutputFile::putInPlace() {
  const char* const from = hiddenName_.c_str();
  const char* const to = name_.c_str();
  if (options_.existing == Existing::Replace) {
    if (::renameat(folderFd_, from, folderFd_, to) != 0) {
      throw FileError(FileError::Operation::Commit, target_, lastError());
    }
    return;
  }
  if (::renameat2(folderFd_, from, folderFd_, to, RENAME_NOREPLACE) == 0) return;
  if (errno != EINVAL && errno != ENOSYS)
    throw FileError(FileError::Operation::Commit, target_, lastError());
  // Without RENAME_NOREPLACE (older NFS, some FUSE file systems): a new link
  // fails as well when the name is taken.
  if (::linkat(folderFd_, from, folderFd_, to, 0) == 0) {
    ::unlinkat(folderFd_, from, 0);
    return;
  }
  if (errno != EPERM && errno != EOPNOTSUPP) {
    throw FileError(FileError::Operation::Commit, target_, lastError());
  }
  // No hard links either (FAT): a last look just before the rename.
  struct stat existing {};
  if (::fstatat(folderFd_, to, &existing, AT_SYMLINK_NOFOLLOW) == 0) {
    throw FileError(FileError::Operation::Commit, target_,
                    std::make_error_code(std::errc::file_exists));
  }
  if (::renameat(folderFd_, from, folderFd_, to) != 0) {
    throw FileError(FileError::Operation::Commit, target_, lastError());
  }
}

void OutputFile::commit() {
  if (folderFd_ < 0 || committed_) return;  // standard output: written in place
  if (carrySize_ > 0) {
    iovec part{carry_.get(), std::exchange(carrySize_, 0)};
    writeFully(&part, 1);
  }
  // Also after an allocation that failed, which may have allocated a part.
  if (carry_ && ::ftruncate(fd_, static_cast<off_t>(written_)) != 0) {
    throw FileError(FileError::Operation::Write, target_, lastError());
  }
  const bool replaces = applyMetadataOfReplaced();
  if (options_.durability == Durability::Synced && ::fsync(fd_) != 0) {
    throw FileError(FileError::Operation::Write, target_, lastError());
  }
  if (unnamed_ && nameBeforeClose_ && !replaces && linkToOwnName()) {
    committed_ = true;
    if (options_.durability == Durability::Synced) syncFolder(folderFd_);
    return;
  }
  if (unnamed_) {
    // The file gets a hidden name first, so that close() below can still
    // refuse it; the name exists only until the rename, entered in the
    // table so that a signal meanwhile removes it.
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd_);
    while (true) {
      hiddenName_ = temporaryNameFor(name_);
      slot_ = enterTemporary(folderFd_, hiddenName_);
      if (::linkat(AT_FDCWD, self, folderFd_, hiddenName_.c_str(), AT_SYMLINK_FOLLOW) == 0) break;
      const int error = errno;
      leaveTemporary(slot_);
      hiddenName_.clear();
      if (error != EEXIST) {
        throw FileError(FileError::Operation::Commit, target_, {error, std::generic_category()});
      }
    }
    unnamed_ = false;
  }
  // close() can report a deferred write error (NFS, quotas): the data is not
  // safe until it has returned 0.
  if (::close(std::exchange(fd_, -1)) != 0) {
    throw FileError(FileError::Operation::Write, target_, lastError());
  }
  putInPlace();
  hiddenName_.clear();
  leaveTemporary(slot_);
  committed_ = true;
  if (options_.durability == Durability::Synced) syncFolder(folderFd_);
}

}  // namespace recorder
