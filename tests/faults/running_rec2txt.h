// rec2txt, the program, started as a child process on a large input, so that
// a test can act on it once it has begun writing: send it a signal, put a
// file where its output goes, swap a folder on its way.
#ifndef TESTS_FAULTS_RUNNING_REC2TXT_H_
#define TESTS_FAULTS_RUNNING_REC2TXT_H_

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/faults/waiting.h"

namespace faults {

class RunningRec2txt {
 public:
  // addressSpace: a limit of the process's memory (RLIMIT_AS), if any.
  RunningRec2txt(const std::vector<std::string>& args, const std::filesystem::path& errorFile,
                 std::optional<rlim_t> addressSpace = {}) {
    std::vector<std::string> all{REC2TXT_PATH};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : all) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::fflush(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      const int err = ::open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(err, STDERR_FILENO);
      if (addressSpace) {
        const rlimit limit{*addressSpace, *addressSpace};
        ::setrlimit(RLIMIT_AS, &limit);
      }
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
  }
  ~RunningRec2txt() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      wait();
    }
  }

  // Waits until the program has a file in folder open with bytes written;
  // false when it ended first. Its descriptors are looked at every
  // millisecond: writes into an unnamed temporary file (O_TMPFILE) change
  // nothing a watch of the folder sees until the file takes its name, when
  // the conversion is over. A test that must act while the program writes,
  // whatever the machine's load, feeds it from a FIFO it holds open.
  bool waitUntilWritingIn(const std::filesystem::path& folder) {
    const std::string prefix = std::filesystem::canonical(folder).string() + "/";
    const auto deadline = std::chrono::steady_clock::now() + kSafetyNet;
    while (std::chrono::steady_clock::now() < deadline) {
      if (writingIn(prefix)) return true;
      if (hasEnded()) return writingIn(prefix);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

  pid_t pid() const { return pid_; }

  // Whether the process has ended, leaving it to wait() to collect.
  bool hasEnded() const {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
           info.si_pid == pid_;
  }

  // The wait status.
  int wait() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return status;
  }

 private:
  // Whether a descriptor of the program leads under prefix and has bytes
  // written. Descriptors come and go while the program starts (the
  // sanitizers' runtime opens and closes its own, and exec closes the
  // inherited ones), so one that vanishes is passed over.
  bool writingIn(const std::string& prefix) const {
    const std::filesystem::path process = "/proc/" + std::to_string(pid_);
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(process / "fd", error)) {
      std::error_code vanished;
      const std::string target = std::filesystem::read_symlink(entry.path(), vanished).string();
      if (vanished || !target.starts_with(prefix)) continue;
      std::ifstream info(process / "fdinfo" / entry.path().filename());
      std::string key;
      std::uint64_t position = 0;
      if (info >> key >> position && position > 0) return true;
    }
    return false;
  }

  pid_t pid_ = -1;
};

}  // namespace faults

#endif  // TESTS_FAULTS_RUNNING_REC2TXT_H_
