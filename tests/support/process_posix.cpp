/*
 * Starts a child with its three standard streams redirected, then feeds and drains the pipes until
 * it has ended. A thread writes the input while the calling thread reads both outputs in
 * collect(), and the child is reaped after both have reached their end. The parent closes its
 * copies of the child's pipe ends, since a reader sees the end once no writer is left.
 */
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

#include "tests/support/process.h"

namespace testing_support {
namespace {

// Drains both pipes together, so a child that fills one cannot block.
void collect(int outFd, int errFd, std::string& out, std::string& err) {
  pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  std::string* sinks[2] = {&out, &err};
  int open = 2;
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      // A closed pipe may report POLLHUP alone, so any event leads to a read, and its 0 marks the
      // end.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[65536];
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else {
        ::close(fds[i].fd);
        // poll() skips negative descriptors, so the other pipe is still waited for.
        fds[i].fd = -1;
        --open;
      }
    }
  }
}

}  // namespace

ProcessResult runProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                         const std::filesystem::path& workingDir,
                         const std::optional<std::string>& input) {
  int outPipe[2], errPipe[2], inPipe[2] = {-1, -1};
  // Close-on-exec keeps the child from holding the write end of its own input, which would then
  // never end; dup2's copies stay open.
  if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0 ||
      (input && ::pipe2(inPipe, O_CLOEXEC) != 0)) {
    throw std::runtime_error("pipe failed");
  }
  std::vector<std::string> argvStrings{program.string()};
  argvStrings.insert(argvStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& arg : argvStrings) argv.push_back(arg.data());
  argv.push_back(nullptr);

  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::dup2(input ? inPipe[0] : ::open("/dev/null", O_RDONLY), STDIN_FILENO);
    ::dup2(outPipe[1], STDOUT_FILENO);
    ::dup2(errPipe[1], STDERR_FILENO);
    // execv comes after this, so a relative program path is looked up from workingDir.
    if (!workingDir.empty() && ::chdir(workingDir.c_str()) != 0) ::_exit(127);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  std::thread feeder;
  if (input) {
    ::close(inPipe[0]);
    feeder = std::thread([&input, fd = inPipe[1]] {
      for (std::size_t done = 0; done < input->size();) {
        const ssize_t n = ::write(fd, input->data() + done, input->size() - done);
        if (n <= 0) break;  // the child stopped reading
        done += static_cast<std::size_t>(n);
      }
      ::close(fd);
    });
  }
  ProcessResult result;
  // Waiting first could hang: a child blocked on a full pipe never exits.
  collect(outPipe[0], errPipe[0], result.out, result.err);
  if (feeder.joinable()) feeder.join();
  int status = 0;
  ::waitpid(pid, &status, 0);
  result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace testing_support
