// The program converting a large file under a window manager, on a real X
// server, used as a person would while it works: clicking and typing at it,
// the window manager asking whether it is still alive, closing it. Run with
// window_manager_test.cpp's tests (run-under-openbox.sh).
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QProcess>
#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "recorder/layout.h"
#include "tests/faults/waiting.h"
#include "tests/support/reference_converter.h"
#include "tests/window/window_test_support.h"
#include "tests/window/x11_ping.h"

namespace window_testing {
namespace {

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

// Every window the program has made, shown or not yet shown.
QString windowsMadeBy(const QProcess& program) {
  return xdotool({"search", "--all", "--pid", QString::number(program.processId()), "--name", "."});
}

// A recorder file of that many records whose records are all zero bytes,
// taking no room on the disk.
void makeSparseRecorderFile(const fs::path& path, std::uint64_t records) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(
      ::ftruncate(fd, static_cast<off_t>(recorder::kHeaderSize + records * recorder::kRecordSize)),
      0);
  ::close(fd);
}

// How far the program has written a file in folder that it holds open: its
// converted file, which has no name until it is complete. 0 when none.
std::uint64_t writtenIn(const QProcess& program, const fs::path& folder) {
  const std::string prefix = fs::canonical(folder).string() + "/";
  const fs::path process = "/proc/" + std::to_string(program.processId());
  std::uint64_t written = 0;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(process / "fd", error)) {
    std::error_code vanished;
    const std::string target = fs::read_symlink(entry.path(), vanished).string();
    if (vanished || !target.starts_with(prefix)) continue;
    std::ifstream info(process / "fdinfo" / entry.path().filename());
    std::string key;
    std::uint64_t position = 0;
    if (info >> key >> position) written = std::max(written, position);
  }
  return written;
}

// The size of the text of a recorder file of that many zero records.
std::uint64_t textSizeOfZeroRecords(std::uint64_t records) {
  const auto textOf = [](std::uint64_t count) {
    return testing_support::referenceConvert(
               std::string(recorder::kHeaderSize + count * recorder::kRecordSize, '\0'))
        .size();
  };
  const std::uint64_t line = textOf(2) - textOf(1);
  return textOf(1) + (records - 1) * line;
}

// recconvert started on a large recorder file in a folder where an earlier
// converted file is, and seen converting it.
class BusyProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    if (qgetenv("DISPLAY").isEmpty()) GTEST_FAIL() << "needs an X server (run-under-openbox.sh)";
    makeSparseRecorderFile(log_ / "BIG.REC", records_);
    testing_support::writeFile(log_ / "CONVFILE.TXT", "earlier\r\n");
    program_.setProcessChannelMode(QProcess::ForwardedChannels);
    program_.start(QStringLiteral(RECCONVERT_PATH), {qstr(log_ / "BIG.REC")});
    ASSERT_TRUE(program_.waitForStarted());
    ASSERT_EQ(awaitChange([&] { return writtenIn(program_, log_) > 0; }), faults::Awaited::Happened)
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

  // The converted file is replaced only once the conversion has ended.
  bool earlierConvertedFileKept() const { return readText(log_ / "CONVFILE.TXT") == "earlier\r\n"; }
  bool stillConverting() const { return earlierConvertedFileKept(); }

  // Waits until happened() holds, asked at each change in the program's
  // folder, or the program ends.
  faults::Awaited awaitChange(const std::function<bool()>& happened) {
    return faults::awaitInFolder(log_, static_cast<pid_t>(program_.processId()), happened);
  }

  std::uint64_t records_ = kManyRecords;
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
// ended. Held until then, they would open the open dialog by themselves:
// once the converted file is there, the window answers a ping, which it
// handles after what it held, and by then it would have made the dialog's
// window.
//
// The program is held still (SIGSTOP) while the input is made: the X server
// queues it for the window, which is then sure to get it while it converts,
// however fast the conversion or slow the machine.
TEST_F(BusyProgram, ClicksAndKeysMadeWhileItConvertsChangeNothingAfterwards) {
  xdotool({"windowactivate", "--sync", window_});
  const auto pid = static_cast<pid_t>(program_.processId());
  ASSERT_EQ(::kill(pid, SIGSTOP), 0);
  ASSERT_TRUE(stillConverting()) << "the conversion ended before the input was made";
  xdotool({"mousemove", "--window", window_, "90", "196", "click", "1"});  // on OPEN / CONVERT
  xdotool({"key", "space"});
  ASSERT_EQ(::kill(pid, SIGCONT), 0);
  ASSERT_EQ(awaitChange([&] { return !stillConverting(); }), faults::Awaited::Happened)
      << "never finished";
  ASSERT_TRUE(AnswersPing(window_.toULong(), faults::kSafetyNet)) << "no answer to the ping";
  EXPECT_EQ(windowsMadeBy(program_), window_) << "a window other than the form was made";
  EXPECT_EQ(program_.state(), QProcess::Running);
}

// The window manager's ping (_NET_WM_PING) is answered while the window
// converts, as it is when Idle: a window that does not answer is marked as
// not responding and offered to be killed. A window that answered only once
// it was Idle again would answer after the converted file was there.
TEST_F(BusyProgram, AnswersTheWindowManagersPingWhileItConverts) {
  EXPECT_TRUE(AnswersPing(window_.toULong(), faults::kSafetyNet)) << "no answer to the ping";
  EXPECT_TRUE(stillConverting()) << "answered only once the conversion had ended";
}

// The program converting a file four times as large: one it cannot have
// converted by the time a test that closes it has acted, however slow the
// machine, and whose text, written to the end, would fill the disk for
// nothing.
class BusyProgramOfAHugeFile : public BusyProgram {
 protected:
  BusyProgramOfAHugeFile() { records_ = 4 * kManyRecords; }
};

// Closing the window while it converts (Alt+F4, which the window manager
// turns into a request to close) ends the program before the conversion
// would have ended: the text it was writing never grows to half the whole
// file (where the test stops waiting). It ends with status 0, the earlier
// converted file as it was and nothing else left in its folder.
TEST_F(BusyProgramOfAHugeFile, ClosingItWhileItConvertsEndsItPromptlyKeepingTheEarlierFile) {
  xdotool({"windowactivate", "--sync", window_});
  xdotool({"key", "alt+F4"});
  std::uint64_t mostWritten = 0;
  const std::uint64_t half = textSizeOfZeroRecords(records_) / 2;
  const faults::Awaited ended = awaitChange([&] {
    mostWritten = std::max(mostWritten, writtenIn(program_, log_));
    return mostWritten >= half;
  });
  ASSERT_EQ(ended, faults::Awaited::ProcessEnded)
      << "still converting after being closed: " << mostWritten << " bytes written";
  ASSERT_TRUE(program_.waitForFinished());
  EXPECT_EQ(program_.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program_.exitCode(), 0);
  // Not the text itself: a whole converted file would be printed.
  EXPECT_TRUE(earlierConvertedFileKept()) << "the earlier converted file was replaced";
  EXPECT_EQ(testing_support::listDir(log_), (std::vector<std::string>{"BIG.REC", "CONVFILE.TXT"}));
}

}  // namespace
}  // namespace window_testing
