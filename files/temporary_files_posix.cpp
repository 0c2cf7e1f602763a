// The file layer's temporary files on POSIX systems: their names, the sweep
// of those a killed writer left behind, and the signals that end a process,
// which remove the named ones first.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "files/file_layer_posix.h"
#include "files/temporary_names.h"

namespace files {

static_assert(NAME_MAX == kLongestName, "temporary names are cut to the longest name");

namespace {

std::string readSmallFile(const char* path, std::size_t most) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string text(most, '\0');
  const ssize_t n = ::read(fd, text.data(), text.size());
  ::close(fd);
  text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return text;
}

// When process pid started, in clock ticks after the boot, and whether it
// has ended but for its entry in the process table (a zombie, which writes
// nothing); nothing where /proc/PID/stat cannot be read: no such process, or
// one this process may not look at.
struct ProcessState {
  std::uint64_t started = 0;
  bool ended = false;
};

std::optional<ProcessState> stateOf(const std::string& pid) {
  const std::string stat = readSmallFile(("/proc/" + pid + "/stat").c_str(), 1024);
  // "PID (name) STATE PPID ...": the name may hold anything, ")" too.
  const std::size_t nameEnd = stat.rfind(')');
  if (nameEnd == std::string::npos) return std::nullopt;
  std::istringstream fields(stat.substr(nameEnd + 1));
  std::string state;
  fields >> state;
  std::string skipped;
  for (int field = 4; field < 22; ++field) fields >> skipped;  // to field 22, starttime
  ProcessState process;
  if (!(fields >> process.started)) return std::nullopt;
  process.ended = state == "Z" || state == "X";
  return process;
}

// Who writes temporary files from this process: this host, this boot of
// it, this space of process numbers, this process and its user.
TemporaryWriter thisWriter() {
  static const TemporaryWriter machine = [] {
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    struct stat space {};
    const bool spaceKnown = ::stat("/proc/self/ns/pid", &space) == 0;
    return TemporaryWriter{hashOf(host),
                           hashOf(readSmallFile("/proc/sys/kernel/random/boot_id", 128)),
                           spaceKnown ? hashOf(std::to_string(space.st_ino)) : 0};
  }();
  // Asked again in a child of a fork, which is another process.
  thread_local pid_t known = 0;
  thread_local std::uint64_t started = 0;
  if (const pid_t pid = ::getpid(); pid != known) {
    known = pid;
    const auto self = stateOf(std::to_string(pid));
    started = self ? self->started : 0;
  }
  TemporaryWriter writer = machine;
  writer.process = static_cast<std::uint32_t>(known);
  writer.started = started;
  writer.user = ::geteuid();
  return writer;
}

// Whether the writer of a temporary file of this space of process numbers
// has ended: no process of its number is alive, or the one that is started
// at another time (the number was given again) or is a zombie.
bool writerHasEnded(const TemporaryWriter& writer) {
  const auto process = stateOf(std::to_string(writer.process));
  if (process) return process->ended || process->started != writer.started;
  return ::kill(static_cast<pid_t>(writer.process), 0) != 0 && errno == ESRCH;
}

// How long a temporary file of another space of process numbers (another
// PID namespace on this host, whose numbers this one cannot look up) must
// have been left unchanged before a sweep takes it for abandoned, on top of
// no process of its number being alive here.
constexpr std::chrono::seconds kAbandonedAfter{60};

bool unchangedForAMinute(const struct stat& status) {
  const auto modified = std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(status.st_mtim.tv_sec) +
          std::chrono::nanoseconds(status.st_mtim.tv_nsec)));
  return std::chrono::system_clock::now() - modified > kAbandonedAfter;
}

// A temporary file is removed by a later run only when all of this holds:
// its name is one of ours in every part; it is a regular file (not a link)
// of this user (owned by the user where the file system keeps owners, and
// named as written by the user); it was written on this host; and its
// writer is gone: the system was started again since, or its process has
// ended (in this space of process numbers, told at once; in another, no
// process of its number is alive here and the file has not changed for a
// minute). Anything else, also another user's file or one from another
// machine sharing the folder, stays.
bool isStaleTemporary(int folderFd, const char* name, bool keepsOwners) {
  const auto tag = writerOf(name);
  const TemporaryWriter self = thisWriter();
  if (!tag || tag->host != self.host || tag->user != self.user) return false;
  struct stat status {};
  if (::fstatat(folderFd, name, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode) ||
      (keepsOwners && status.st_uid != self.user)) {
    return false;
  }
  if (tag->boot != self.boot) return true;
  if (tag->space == self.space) return writerHasEnded(*tag);
  return ::kill(static_cast<pid_t>(tag->process), 0) != 0 && errno == ESRCH &&
         unchangedForAMinute(status);
}

// Removes the stale temporary files in a folder.
void sweepStaleTemporaries(int folderFd, bool keepsOwners) {
  const int listFd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listFd < 0) return;  // a folder that cannot be listed is not swept
  DIR* const listing = ::fdopendir(listFd);
  if (listing == nullptr) {
    ::close(listFd);
    return;
  }
  std::vector<std::string> stale;
  while (const dirent* entry = ::readdir(listing)) {
    if (isStaleTemporary(folderFd, entry->d_name, keepsOwners)) stale.emplace_back(entry->d_name);
  }
  ::closedir(listing);
  for (const std::string& name : stale) ::unlinkat(folderFd, name.c_str(), 0);
}

}  // namespace

std::string temporaryNameFor(const std::string& name) {
  thread_local std::mt19937_64 rng(std::random_device{}());
  return temporaryName(name, thisWriter(), rng);
}

// What this process learns about a folder the first time it writes there,
// when it also removes the stale temporary files in it: once is enough, and
// a folder of many outputs is listed and asked once, not once a file.
FolderFacts folderFactsOf(int folderFd) {
  struct stat folder {};
  if (::fstat(folderFd, &folder) != 0) return {};
  const std::pair key(folder.st_dev, folder.st_ino);
  static std::mutex mutex;
  static std::map<std::pair<dev_t, ino_t>, FolderFacts> known;
  {
    std::lock_guard lock(mutex);
    if (const auto found = known.find(key); found != known.end()) return found->second;
  }
  const FileSystemKind fileSystem = fileSystemOf(folderFd);
  const FolderFacts facts{fileSystem.closeReportsNoWriteErrors};
  {
    std::lock_guard lock(mutex);
    if (const auto [found, added] = known.emplace(key, facts); !added) return found->second;
  }
  sweepStaleTemporaries(folderFd, fileSystem.keepsOwners);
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

namespace {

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

}  // namespace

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

}  // namespace files
