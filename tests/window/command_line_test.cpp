// recconvert [FILE]: the file named when the program starts is converted as a
// drop of it is; anything else on the command line is refused on standard
// error before any window opens, Qt's own options included.
#include "window/command_line.h"

#include <QCoreApplication>
#include <QDir>
#include <QTest>
#include <QUrl>

#include "recorder/converter.h"
#include "tests/support/process.h"
#include "tests/support/reference_converter.h"
#include "tests/window/refused_options.h"
#include "tests/window/window_test_support.h"

namespace window_testing {
namespace {

TEST(ReadCommandLine, TakesOneFileAndNoOptions) {
  struct Case {
    QStringList arguments;
    QString file;
    std::string error;
  };
  const QString here = QDir::currentPath();
  const Case cases[] = {
      {{"recconvert"}, "", ""},
      {{"recconvert", "/LOG/day1.rec"}, "/LOG/day1.rec", ""},
      {{"recconvert", "LOG/day1.rec"}, here + "/LOG/day1.rec", ""},
      {{"recconvert", "./-day1.rec"}, here + "/-day1.rec", ""},
      {{"recconvert", "a.rec", "b.rec"}, "", "recconvert: one file at a time\n" + kUsage},
      {{"recconvert", "--help"}, "", "recconvert: unknown option '--help'\n" + kUsage},
      {{"recconvert", "a.rec", "-x"}, "", "recconvert: unknown option '-x'\n" + kUsage},
  };
  for (const auto& [arguments, file, error] : cases) {
    SCOPED_TRACE(arguments.join(' ').toStdString());
    const CommandLine read = ReadCommandLine(arguments);
    EXPECT_EQ(read.file, file);
    EXPECT_EQ(read.error.toStdString(), error);
  }
}

// The program itself: a refused command line opens no window and exits 2; a
// file given is converted beside itself once the window is up (the program
// then waits for the user, so it is stopped after a while).
TEST(Program, ConvertsTheFileItIsStartedWithAndRefusesAnythingElse) {
  testing_support::TempDir scratch;
  const fs::path recorder = scratch / "LOG" / "A.REC";
  fs::create_directories(recorder.parent_path());
  testing_support::writeFile(recorder, recorderFile(30));

  const auto refused = testing_support::runProcess(RECCONVERT_PATH, {"A.REC", "B.REC"});
  EXPECT_EQ(refused.exitStatus, 2);
  EXPECT_EQ(refused.err, "recconvert: one file at a time\n" + kUsage);

  const auto started = testing_support::runProcess(
      "/usr/bin/timeout", {"5", RECCONVERT_PATH, "LOG/A.REC"}, scratch.path());
  EXPECT_EQ(started.exitStatus, 124);  // stopped by timeout, not ended by an error
  EXPECT_EQ(readText(recorder.parent_path() / "CONVFILE.TXT"),
            testing_support::referenceConvert(readText(recorder)));
}

// Qt reads none of its options from the command line: each is refused with
// the usage alone, headless (as CTest runs these tests) and with no display
// at all, where Qt's default platform could not start. (With a display: in
// window_manager_test.cpp.)
TEST(Program, RefusesQtsOwnOptionsAndHelpWithTheUsageWhateverTheDisplay) {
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

// In the window, as the program's entry does it.
class StartedWith : public WindowTest {
 protected:
  void startWith(const QString& argument) {
    const CommandLine commandLine = ReadCommandLine({"recconvert", argument});
    ASSERT_TRUE(commandLine.error.isEmpty());
    ConvertOnceShown(form(), commandLine.file);  // the window is shown: at once
    QCoreApplication::sendPostedEvents(&form(), QEvent::MetaCall);
  }
};

// Started with a file, the program converts it only once its window has been
// painted: a conversion begun before would keep the window blank until its end.
TEST_F(StartedWith, TheFileIsConvertedOnlyOnceTheWindowHasBeenPainted) {
  const fs::path file = recorderIn("LOG", 3 * recorder::kRecordsPerBlock);
  const fs::path converted = file.parent_path() / "CONVFILE.TXT";
  form().hide();
  ConvertOnceShown(form(), qstr(file));
  QTest::qWait(100);
  EXPECT_FALSE(fs::exists(converted)) << "converted while the window was not on the screen";
  int paintsBeforeConverting = -1;
  int paints = 0;
  EventWatcher painted(&form(), QEvent::Paint, [&] { ++paints; });
  EventWatcher converting(form().TrackBar, QEvent::Show, [&] {
    if (paintsBeforeConverting < 0) paintsBeforeConverting = paints;
  });
  form().show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return fs::exists(converted) && isIdle(); }, 10'000));
  EXPECT_GE(paintsBeforeConverting, 1);
  expectConvertedInItsFolder(file);
}

TEST_F(StartedWith, ARecorderFileIsConvertedBesideItselfAsADropIs) {
  const fs::path recorder = recorderIn("LOG", 40);
  startWith("LOG/A.REC");  // relative to the folder the program starts in
  EXPECT_TRUE(user.seen().empty());
  expectConvertedInItsFolder(recorder);
  EXPECT_EQ(form().OpenDialog1->FileName, qstr(recorder));
}

// Nothing was dropped: a folder named at start is refused as one chosen in
// the open dialog is, with the file-error box, and so is a missing file.
TEST_F(StartedWith, AFolderOrAMissingFileIsRefusedWithTheFileErrorBox) {
  folder("LOG");
  fs::create_directory_symlink("LOG", scratch() / "LOG-link");
  for (const char* argument : {"LOG", "LOG/", "LOG-link", "LOG/missing.rec"}) {
    SCOPED_TRACE(argument);
    FakeUser person;
    person.will(press(QMessageBox::Ok));
    startWith(argument);
    EXPECT_EQ(person.seen(), std::vector<std::string>{kFileErrorBox});
    EXPECT_TRUE(ConvertDir.isEmpty());
    EXPECT_EQ(namesIn(scratch() / "LOG"), std::vector<std::string>{});
    EXPECT_TRUE(isIdle());
  }
}

}  // namespace
}  // namespace window_testing
