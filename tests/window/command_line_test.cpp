// The program recconvert [FILE] on Qt: the file named when it starts is
// converted once the window has been painted; anything else on the command
// line is refused on standard error before any window opens, Qt's own options
// included. How the command line is read: tests/window/form/.
#include "window/command_line.h"

#include <QProcess>
#include <QProgressBar>
#include <QTest>

#include "convert/converter.h"
#include "tests/faults/waiting.h"
#include "tests/support/process.h"
#include "tests/support/reference_converter.h"
#include "tests/window/refused_options.h"
#include "tests/window/window_test_support.h"

namespace window_testing {
namespace {

// The program itself: a refused command line opens no window and exits 2; a
// file given is converted beside itself once the window is up, and the
// program then waits for its user: it is still running when it is stopped,
// once the converted file has appeared.
TEST(Program, ConvertsTheFileItIsStartedWithAndRefusesAnythingElse) {
  testing_support::TempDir scratch;
  const fs::path recorder = scratch / "LOG" / "A.REC";
  fs::create_directories(recorder.parent_path());
  testing_support::writeFile(recorder, recorderFile(30));

  const auto refused = testing_support::runProcess(RECCONVERT_PATH, {"A.REC", "B.REC"});
  EXPECT_EQ(refused.exitStatus, 2);
  EXPECT_EQ(refused.err, "recconvert: one file at a time\n" + kUsage);

  QProcess started;
  started.setProcessChannelMode(QProcess::ForwardedChannels);
  started.setWorkingDirectory(qstr(scratch.path()));
  started.start(QStringLiteral(RECCONVERT_PATH), {QStringLiteral("LOG/A.REC")});
  ASSERT_TRUE(started.waitForStarted());
  const fs::path converted = recorder.parent_path() / "CONVFILE.TXT";
  const faults::Awaited awaited =
      faults::awaitInFolder(recorder.parent_path(), static_cast<pid_t>(started.processId()),
                            [&] { return fs::exists(converted); });
  EXPECT_EQ(awaited, faults::Awaited::Happened);
  started.terminate();
  ASSERT_TRUE(started.waitForFinished(-1));
  // Ended by the signal, not by itself (an error, or the end of its work).
  EXPECT_EQ(started.exitStatus(), QProcess::CrashExit) << "exit status " << started.exitCode();
  EXPECT_EQ(readText(converted), testing_support::referenceConvert(readText(recorder)));
}

// Qt reads none of its options from the command line: each is refused with
// the usage alone, headless (as CTest runs these tests) and with no display
// at all, where Qt's default platform could not start. (With a display: in
// window_manager_test.cpp.)
TEST(Program, RefusesQtsOwnOptionsWithTheUsageWhateverTheDisplay) {
  {
    SCOPED_TRACE("headless");
    ExpectEachRefusedWithTheUsage({"QT_QPA_PLATFORM=offscreen"});
  }
  {
    SCOPED_TRACE("no display");
    ExpectEachRefusedWithTheUsage(
        {"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM"});
  }
}

// --help prints the help on standard output and exits 0, as GNU programs do,
// whatever the display and before any window; help that cannot be written
// (a full disk) is a failure.
TEST(Program, PrintsItsHelpOnStandardOutputAndExitsZero) {
  const std::vector<std::string> environments[] = {
      {"QT_QPA_PLATFORM=offscreen"},
      {"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM"},
  };
  for (std::vector<std::string> command : environments) {
    command.insert(command.end(), {"/usr/bin/timeout", "10", RECCONVERT_PATH, "--help"});
    SCOPED_TRACE(testing::PrintToString(command));
    const auto run = testing_support::runProcess("/usr/bin/env", command);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_TRUE(run.out.starts_with(kUsage)) << run.out;
    EXPECT_NE(run.out.find("  --help  "), std::string::npos) << run.out;
    EXPECT_EQ(run.err, "");
  }
  const auto full = testing_support::runProcess(
      "/bin/sh", {"-c", std::string("exec \"$0\" --help >/dev/full"), RECCONVERT_PATH});
  EXPECT_EQ(full.exitStatus, 1);
}

// A display number no X server has here: neither its socket nor its lock.
std::string displayNoServerHas() {
  for (int number = 700;; ++number) {
    const std::string n = std::to_string(number);
    if (!fs::exists("/tmp/.X11-unix/X" + n) && !fs::exists("/tmp/.X" + n + "-lock")) return ':' + n;
  }
}

// Without a display the program says so in one line naming the reason and
// exits 1, before Qt would abort (status 134, with its advice to reinstall
// the program); with the file it was to convert too, which it leaves alone.
TEST(Program, WithoutADisplaySaysWhyInOneLineAndExitsOne) {
  testing_support::TempDir scratch;
  testing_support::writeFile(scratch / "A.REC", recorderFile(3));
  const std::vector<std::string> noPlatformChosen{"-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM",
                                                  "-u", "XDG_SESSION_TYPE"};
  const std::string elsewhere = displayNoServerHas();
  const struct {
    std::vector<std::string> environment;
    std::string said;
  } cases[] = {
      {{"-u", "DISPLAY"}, "recconvert: no display: DISPLAY is not set\n"},
      {{"DISPLAY="}, "recconvert: no display: DISPLAY is not set\n"},
      {{"DISPLAY=" + elsewhere}, "recconvert: cannot open the display '" + elsewhere + "'\n"},
      {{"QT_QPA_PLATFORM=xcb", "DISPLAY=" + elsewhere},
       "recconvert: cannot open the display '" + elsewhere + "'\n"},
  };
  for (const auto& [environment, said] : cases) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{}, std::vector<std::string>{"A.REC"}}) {
      std::vector<std::string> command = noPlatformChosen;
      command.insert(command.end(), environment.begin(), environment.end());
      command.insert(command.end(), {"/usr/bin/timeout", "10", RECCONVERT_PATH});
      command.insert(command.end(), arguments.begin(), arguments.end());
      SCOPED_TRACE(testing::PrintToString(command));
      const auto run = testing_support::runProcess("/usr/bin/env", command, scratch.path());
      EXPECT_EQ(run.exitStatus, 1);
      EXPECT_EQ(run.err, said);
      EXPECT_EQ(run.out, "");
    }
  }
  EXPECT_EQ(testing_support::listDir(scratch.path()), std::vector<std::string>{"A.REC"});
}

using StartedWith = WindowTest;

// Started with a file, the program converts it only once its window has been
// painted: a conversion begun before would keep the window blank until its end.
TEST_F(StartedWith, TheFileIsConvertedOnlyOnceTheWindowHasBeenPainted) {
  const fs::path file = recorderIn("LOG", 3 * convert::kRecordsPerBlock);
  const fs::path converted = file.parent_path() / "CONVFILE.TXT";
  QWidget& window = widgetOf(form());
  window.hide();
  ConvertOnceShown(form(), file);
  QTest::qWait(100);
  EXPECT_FALSE(fs::exists(converted)) << "converted while the window was not on the screen";
  int paintsBeforeConverting = -1;
  int paints = 0;
  EventWatcher painted(&window, QEvent::Paint, [&] { ++paints; });
  EventWatcher converting(&widgetOf(form().TrackBar), QEvent::Show, [&] {
    if (paintsBeforeConverting < 0) paintsBeforeConverting = paints;
  });
  window.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return fs::exists(converted) && isIdle(); }, 10'000));
  EXPECT_GE(paintsBeforeConverting, 1);
  expectConvertedInItsFolder(file);
}

}  // namespace
}  // namespace window_testing
