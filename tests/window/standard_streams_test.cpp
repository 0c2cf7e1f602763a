// recconvert started without standard input, output and error, as a desktop
// session or a service may start it: a descriptor left closed would be taken
// by the first file Qt or the conversion opens, and what is written to
// standard error would go into that file.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/faults/waiting.h"
#include "tests/support/reference_converter.h"
#include "tests/window/window_test_support.h"

namespace window_testing {
namespace {

// What descriptor fd of process pid leads to; "closed" when nothing.
std::string linkOf(pid_t pid, int fd) {
  std::error_code error;
  const fs::path target =
      fs::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd), error);
  return error ? "closed" : target.string();
}

// Started with a file, and all three closed: once the window is up and the
// file converted, each of the three is /dev/null, and the converted file
// holds the text alone.
TEST(Program, StartedWithoutStandardStreamsHasDevNullOnThem) {
  testing_support::TempDir scratch;
  const fs::path recorder = scratch / "LOG" / "A.REC";
  fs::create_directories(recorder.parent_path());
  testing_support::writeFile(recorder, recorderFile(30));
  const fs::path converted = recorder.parent_path() / "CONVFILE.TXT";

  // Made before the fork: the child of a process running Qt's threads may
  // only make system calls.
  std::string program = RECCONVERT_PATH;
  std::string file = "LOG/A.REC";
  char* argv[] = {program.data(), file.data(), nullptr};
  const char* workingDir = scratch.path().c_str();
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    for (int fd = 0; fd < 3; ++fd) ::close(fd);
    if (::chdir(workingDir) == 0) ::execv(argv[0], argv);
    ::_exit(127);
  }
  // The converted file appears whole, once the window has been painted; the
  // program then waits for its user.
  const faults::Awaited awaited =
      faults::awaitInFolder(recorder.parent_path(), pid, [&] { return fs::exists(converted); });
  if (awaited != faults::Awaited::Happened) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  ASSERT_NE(awaited, faults::Awaited::ProcessEnded)
      << "the program ended before converting its file";
  ASSERT_EQ(awaited, faults::Awaited::Happened) << "the file was never converted";
  std::string links[3];
  for (int fd = 0; fd < 3; ++fd) links[fd] = linkOf(pid, fd);
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);

  for (int fd = 0; fd < 3; ++fd) EXPECT_EQ(links[fd], "/dev/null") << "descriptor " << fd;
  EXPECT_EQ(readText(converted), testing_support::referenceConvert(readText(recorder)));
}

}  // namespace
}  // namespace window_testing
