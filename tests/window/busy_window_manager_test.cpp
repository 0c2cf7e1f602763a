// The program converting a large file under a window manager, on a real X
// server, used as a person would while it works: clicking and typing at it,
// the window manager asking whether it is still alive, closing it. Run with
// window_manager_test.cpp's tests (run-under-openbox.sh).
#include <fcntl.h>
#include <unistd.h>

#include <QProcess>
#include <QTest>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "recorder/layout.h"
#include "tests/window/window_test_support.h"
#include "tests/window/x11_ping.h"

namespace window_testing {
namespace {

constexpr int kDeadlineMs = 20'000;

// Enough records to keep the window converting for a few seconds, while the
// test acts: 8,000,000 (over 800 MB of text) in an optimised build, fewer
// where the sanitizers make every record many times slower.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::uint64_t kManyRecords = 2'000'000;
#else
constexpr std::uint64_t kManyRecords = 8'000'000;
#endif

QString xdotool(const QStringList& arguments) {
  QProcess tool;
  tool.start(QStringLiteral("xdotool"), arguments);
  tool.waitForFinished();
  return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

QString windowsOf(const QProcess& program) {
  return xdotool({"search", "--all", "--onlyvisible", "--pid", QString::number(program.processId()),
                  "--name", "."});
}

// A recorder file of that many records whose records are all zero bytes,
// taking no room on the disk.
void makeSparseRecorderFile(const fs::path& path, std::uint64_t records) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(recorder::kHeaderSize +
                                               records * recorder::kRecordSize)),
            0);
  ::close(fd);
}

// Whether the program has a file in folder open with bytes written: its
// converted file, which has no name until it is complete.
bool writingIn(const QProcess& program, const fs::path& folder) {
  const std::string prefix = fs::canonical(folder).string() + "/";
  const fs::path process = "/proc/" + std::to_string(program.processId());
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(process / "fd", error)) {
    std::error_code vanished;
    const std::string target = fs::read_symlink(entry.path(), vanished).string();
    if (vanished || !target.starts_with(prefix)) continue;
    std::ifstream info(process / "fdinfo" / entry.path().filename());
    std::string key;
    std::uint64_t position = 0;
    if (info >> key >> position && position > 0) return true;
  }
  return false;
}

// recconvert started on a large recorder file in a folder where an earlier
// converted file is, and seen converting it.
class BusyProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    if (qgetenv("DISPLAY").isEmpty()) GTEST_FAIL() << "needs an X server (run-under-openbox.sh)";
    makeSparseRecorderFile(log_ / "BIG.REC", kManyRecords);
    testing_support::writeFile(log_ / "CONVFILE.TXT", "earlier\r\n");
    program_.setProcessChannelMode(QProcess::ForwardedChannels);
    program_.start(QStringLiteral(RECCONVERT_PATH), {qstr(log_ / "BIG.REC")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return writingIn(program_, log_); }, kDeadlineMs))
        << "never seen converting";
    window_ = windowsOf(program_).section('\n', 0, 0);
    ASSERT_FALSE(window_.isEmpty());
  }
  void TearDown() override {
    if (program_.state() != QProcess::NotRunning) {
      program_.kill();
      program_.waitForFinished();
    }
  }

  bool stillConverting() const { return readText(log_ / "CONVFILE.TXT") == "earlier\r\n"; }

  testing_support::TempDir scratch_;
  const fs::path log_ = [this] {
    fs::create_directory(scratch_ / "LOG");
    return scratch_ / "LOG";
  }();
  QProcess program_;
  QString window_;
};

// A click where OPEN / CONVERT was and a Space for the button that had the
// focus, made while the window converts: nothing follows them once it has
// ended. Held until then, they would open the open dialog by themselves.
TEST_F(BusyProgram, ClicksAndKeysMadeWhileItConvertsChangeNothingAfterwards) {
  xdotool({"windowactivate", "--sync", window_});
  xdotool({"mousemove", "--window", window_, "90", "196", "click", "1"});  // on OPEN / CONVERT
  xdotool({"key", "space"});
  ASSERT_TRUE(stillConverting()) << "the conversion ended before the input was made";
  ASSERT_TRUE(QTest::qWaitFor([&] { return !stillConverting(); }, 60'000)) << "never finished";
  QTest::qWait(1000);  // time for a replayed click to open its dialog
  EXPECT_EQ(windowsOf(program_), window_) << "a window other than the form opened";
  EXPECT_EQ(program_.state(), QProcess::Running);
}

// The window manager's ping (_NET_WM_PING) is answered while the window
// converts, as it is when Idle: a window that does not answer is marked as
// not responding and offered to be killed.
TEST_F(BusyProgram, AnswersTheWindowManagersPingWhileItConverts) {
  EXPECT_TRUE(AnswersPing(window_.toULong(), std::chrono::seconds(1)))
      << "no answer to the ping within a second";
  EXPECT_TRUE(stillConverting()) << "the conversion had ended: the answer proves nothing";
}

// Closing the window while it converts (Alt+F4, which the window manager
// turns into a request to close) ends the program within a fraction of a
// second, with status 0, the earlier converted file as it was and nothing
// else left in its folder.
TEST_F(BusyProgram, ClosingItWhileItConvertsEndsItPromptlyKeepingTheEarlierFile) {
  xdotool({"windowactivate", "--sync", window_});
  xdotool({"key", "alt+F4"});
  ASSERT_TRUE(program_.waitForFinished(2000)) << "still running 2 s after being closed";
  EXPECT_EQ(program_.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program_.exitCode(), 0);
  EXPECT_EQ(readText(log_ / "CONVFILE.TXT"), "earlier\r\n");
  EXPECT_EQ(testing_support::listDir(log_), (std::vector<std::string>{"BIG.REC", "CONVFILE.TXT"}));
}

}  // namespace
}  // namespace window_testing
