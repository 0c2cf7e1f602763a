/*
 * Runs a conversion, in this process or in a forked child, and turns what happened into an
 * Outcome. convert and runRec2txt compare the entries of /proc/self/fd from before and after the
 * attempt, so whatever the attempt itself opens, the capture of standard error included, must be
 * closed by the time it returns. inChild carries the Outcome of its body back to the parent
 * through a pipe, and inUnprivilegedChild changes the user before that body starts. Descriptors
 * and directory trees become sorted text, so that tests can compare two states with ==.
 */
#include "tests/faults/fault_support.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <system_error>
#include <thread>

#include "files/file_io.h"
#include "formats/text_format.h"
#include "rec2txt/rec2txt.h"
#include "recorder/layout.h"
#include "tests/support/test_support.h"

namespace faults {
namespace {

// Serves as both the user id and the group id in dropPrivileges.
constexpr uid_t kNobody = 65534;

// Reads to end of file, which on a pipe comes only once every write end is closed. An error other
// than EINTR ends the reading too, and what was read so far is returned.
std::string readAll(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) != 0) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

// A write may take only part of the text, so the loop goes on from where the last one stopped. On
// an error it gives up without a report; inChild notices when too few bytes arrive.
void writeAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

// Sends standard error into an anonymous memory file while it lives: no
// pipe to fill, and no file system that a fault could touch.
class StandardErrorCapture {
 public:
  StandardErrorCapture()
      : file_(::memfd_create("captured-stderr", MFD_CLOEXEC)), saved_(::dup(STDERR_FILENO)) {
    // Text buffered before the capture must go to the real standard error, not into the captured
    // message.
    flushAll();
    ::dup2(file_, STDERR_FILENO);
  }
  StandardErrorCapture(const StandardErrorCapture&) = delete;
  StandardErrorCapture& operator=(const StandardErrorCapture&) = delete;

  // Restores standard error when an exception skips finish; after finish, saved_ is -1 and nothing
  // is closed twice.
  ~StandardErrorCapture() {
    if (saved_ >= 0) finish();
  }

  // Call at most once, as it closes both descriptors. The flush comes before standard error is
  // restored, so that buffered text still lands in the memory file, and the seek is needed because
  // writing left the shared offset at the end.
  std::string finish() {
    flushAll();
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    saved_ = -1;
    ::lseek(file_, 0, SEEK_SET);
    std::string text = readAll(file_);
    ::close(file_);
    return text;
  }

 private:
  static void flushAll() {
    std::cerr.flush();
    std::fflush(stderr);
  }

  int file_;
  int saved_;
};

// Only FileError becomes an outcome; any other exception, such as one thrown by progress, goes on
// to the caller. The output object is gone by the time this returns, so its descriptor is not
// counted as leaked.
Outcome convertWithCore(const fs::path& input, const fs::path& output,
                        const convert::ProgressFn& progress) {
  try {
    files::OutputFile out = files::OutputFile::replacing(output);
    convert::convertFile(input, out, formats::textFormat(), progress);
    return {};
  } catch (const files::FileError& error) {
    return {1, error.what(), {}};
  }
}

// Takes args by value because argv needs writable strings. The pointers in argv point into args,
// which must not change once they are taken; the closing null is not part of the count passed on.
Outcome runRec2txtUncounted(std::vector<std::string> args) {
  args.insert(args.begin(), "rec2txt");
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  Outcome outcome;
  StandardErrorCapture capture;
  outcome.status = rec2txt::run(static_cast<int>(args.size()), argv.data());
  outcome.message = capture.finish();
  return outcome;
}

// Gives up root, so that permission bits apply. Returns why it could not, or
// an empty string (also when not running as root).
std::string dropPrivileges() {
  if (::geteuid() != 0) return {};
  // The order matters: once setuid has given up root, the process may no longer change its groups.
  if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
    return std::string("cannot give up root: ") + std::strerror(errno);
  }
  // Succeeds only if root was kept as a saved id, in which case permission checks would prove
  // nothing.
  if (::setuid(0) == 0) return "root could be taken back after giving it up";
  return {};
}

// Runs attempt and notes in its outcome the descriptors it left open.
Outcome countingDescriptors(const std::function<Outcome()>& attempt) {
  const std::vector<std::string> before = openDescriptors();
  Outcome outcome = attempt();
  for (const std::string& fd : openDescriptors()) {
    // Whole entries are compared, not just numbers: with "5 -> /a" before and "5 -> /b" after, the
    // result is "5 -> /b; ".
    if (std::find(before.begin(), before.end(), fd) == before.end()) {
      outcome.leaked += fd + "; ";
    }
  }
  return outcome;
}

}  // namespace

// The test suites build test names from this text, so it must stay free of spaces and punctuation.
std::ostream& operator<<(std::ostream& out, Via via) {
  return out << (via == Via::Core ? "Core" : "Rec2txt");
}

std::ostream& operator<<(std::ostream& out, const Outcome& outcome) {
  out << "status " << outcome.status << ", message \"" << outcome.message << "\"";
  if (!outcome.leaked.empty()) out << ", leaked " << outcome.leaked;
  return out;
}

std::vector<std::string> openDescriptors() {
  std::vector<std::string> descriptors;
  // The iterator's own descriptor shows in the list too, the same in every call.
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    // With an error code, a descriptor closed since it was listed gives an empty target instead of
    // an exception.
    std::error_code error;
    const fs::path target = fs::read_symlink(entry.path(), error);
    descriptors.push_back(entry.path().filename().string() + " -> " + target.string());
  }
  // The directory gives no promised order. The sort is by text, so "10 -> x" comes before "2 ->
  // x".
  std::sort(descriptors.begin(), descriptors.end());
  return descriptors;
}

Outcome convert(Via via, const fs::path& input, const fs::path& output,
                const convert::ProgressFn& progress) {
  // progress reaches only the core; the Rec2txt branch does not use it.
  return countingDescriptors([&] {
    return via == Via::Core
               ? convertWithCore(input, output, progress)
               : runRec2txtUncounted({"-q", "-f", "-o", output.string(), input.string()});
  });
}

Outcome runRec2txt(const std::vector<std::string>& args) {
  return countingDescriptors([&] { return runRec2txtUncounted(args); });
}

Outcome inChild(const std::function<Outcome()>& body, std::chrono::seconds timeout) {
  int channel[2];
  if (::pipe2(channel, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category());
  std::cout.flush();
  std::fflush(nullptr);  // or the child would print what the parent buffered a second time
  const pid_t pid = ::fork();
  if (pid < 0) throw std::system_error(errno, std::generic_category());
  if (pid == 0) {
    ::close(channel[0]);
    ::alarm(static_cast<unsigned>(timeout.count()));
    Outcome outcome;
    try {
      outcome = body();
    } catch (const std::exception& error) {
      // The exception must end here, or the child would carry on running the parent's tests.
      outcome = {-2, std::string("exception in the child: ") + error.what(), {}};
    }
    // The message is the status, the size of leaked, then leaked and message. With a 4-byte int
    // and leaked "7 -> /x; " (9 bytes), leaked starts at 8 and message at 17.
    const auto leakedSize = static_cast<std::uint32_t>(outcome.leaked.size());
    std::string message(reinterpret_cast<const char*>(&outcome.status), sizeof outcome.status);
    message.append(reinterpret_cast<const char*>(&leakedSize), sizeof leakedSize);
    message += outcome.leaked + outcome.message;
    writeAll(channel[1], message);
    ::_exit(0);  // no exit handlers: they belong to the parent
  }
  ::close(channel[1]);
  // Read before waiting: a child with more to say than the pipe holds blocks until someone reads,
  // and would never exit. The parent's own write end must be closed by now, or end of file never
  // comes.
  const std::string message = readAll(channel[0]);
  ::close(channel[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM) {
    return {-1, "the child did not finish within " + std::to_string(timeout.count()) + " s", {}};
  }
  if (WIFSIGNALED(status)) {
    return {-1, "the child was killed by signal " + std::to_string(WTERMSIG(status)), {}};
  }
  Outcome outcome;
  std::uint32_t leakedSize = 0;
  // Reached when the child ended without sending its report, for example because the body called
  // exit.
  if (message.size() < sizeof outcome.status + sizeof leakedSize) {
    return {-1, "the child reported nothing", {}};
  }
  std::memcpy(&outcome.status, message.data(), sizeof outcome.status);
  std::memcpy(&leakedSize, message.data() + sizeof outcome.status, sizeof leakedSize);
  const std::size_t start = sizeof outcome.status + sizeof leakedSize;
  outcome.leaked = message.substr(start, leakedSize);
  outcome.message = message.substr(start + leakedSize);
  return outcome;
}

Outcome inUnprivilegedChild(const std::function<Outcome()>& body) {
  return inChild([&] {
    // Runs inside the child, so the parent keeps its root rights.
    if (std::string refused = dropPrivileges(); !refused.empty()) {
      return Outcome{kCannotGiveUpRoot, refused, {}};
    }
    return body();
  });
}

std::map<std::string, std::string> snapshot(const fs::path& dir) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    const std::string name = entry.path().lexically_relative(dir).string();
    // Does not follow links, so a link to a directory is recorded as a link and a dangling one is
    // no error.
    const fs::file_status status = entry.symlink_status();
    if (fs::is_regular_file(status)) {
      try {
        entries[name] = "file: " + testing_support::readFile(entry.path());
      } catch (const std::exception&) {
        // An unreadable file is compared by size alone.
        entries[name] = "unreadable file of " + std::to_string(entry.file_size()) + " bytes";
      }
    } else if (fs::is_directory(status)) {
      entries[name] = "directory";
    } else if (fs::is_symlink(status)) {
      entries[name] = "symbolic link to " + fs::read_symlink(entry.path()).string();
    } else {
      // Which kind, and for a device which one: a device replaced by another
      // device, or a FIFO by a socket, is a change too.
      struct stat special {};
      ::lstat(entry.path().c_str(), &special);
      entries[name] = S_ISFIFO(special.st_mode)   ? "FIFO"
                      : S_ISSOCK(special.st_mode) ? "socket"
                                                  : "device " + std::to_string(special.st_rdev);
    }
  }
  return entries;
}

bool containsIgnoringCase(const std::string& text, const std::string& part) {
  const auto lower = [](std::string s) {
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  return lower(text).find(lower(part)) != std::string::npos;
}

std::vector<std::string> settledDescriptors(const std::vector<std::string>& expected,
                                            const std::function<void()>& meanwhile) {
  std::vector<std::string> now = openDescriptors();
  // 500 waits of 10 ms make the five seconds, plus whatever meanwhile takes. If the lists match at
  // once, meanwhile is never called; if they never match, the last list is returned for the caller
  // to compare.
  for (int attempt = 0; attempt < 500 && now != expected; ++attempt) {
    meanwhile();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    now = openDescriptors();
  }
  return now;
}

}  // namespace faults
