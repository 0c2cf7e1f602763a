// The typical use from start to end, through the application object as the
// program runs it: start, convert, save under another name, close.
#include <QApplication>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include "tests/support/reference_converter.h"
#include "tests/window/window_test_support.h"

namespace window_testing {
namespace {

TEST(TypicalUse, StartConvertSaveAsAndClose) {
  const TypicalUseFolders folders;
  const testing_support::TempDir& scratch = folders.scratch;
  const fs::path& recorder = folders.recorder;
  FakeUser user;

  platform::Application->CreateForm(Form1);
  QTimer failsafe;
  failsafe.callOnTimeout([] { QApplication::exit(1); });
  failsafe.start(30'000);
  QTimer::singleShot(0, [&] {
    QWidget& window = widgetOf(Form1);
    QPushButton& openConvert = widgetOf(Form1->Button2);
    QPushButton& saveAs = widgetOf(Form1->Button1);
    QProgressBar& bar = widgetOf(Form1->TrackBar);
    // 1. Shown centred on the desktop, Idle, OPEN / CONVERT focused.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    const QRect desktop = QApplication::primaryScreen()->availableGeometry();
    EXPECT_LE((window.geometry().center() - desktop.center()).manhattanLength(), 1);
    EXPECT_TRUE(bar.isHidden());
    EXPECT_EQ(QApplication::focusWidget(), &openConvert);

    // 2.-5. OPEN / CONVERT: the bar shows 0 ... 500 in place of the buttons,
    // CONVFILE.TXT appears beside A.REC, and the window is Idle again.
    int maximumShown = -1;
    EventWatcher barShown(&bar, QEvent::Show, [&] {
      maximumShown = bar.maximum();
      EXPECT_TRUE(saveAs.isHidden() && openConvert.isHidden());
    });
    user.will(choose(recorder));
    QTest::mouseClick(&openConvert, Qt::LeftButton);
    EXPECT_EQ(maximumShown, 500);
    EXPECT_EQ(bar.value(), 500);
    EXPECT_EQ(currentDirectory(), recorder.parent_path());
    EXPECT_EQ(ConvertDir, recorder.parent_path());
    EXPECT_EQ(readText(scratch / "LOG/CONVFILE.TXT"),
              testing_support::referenceConvert(readText(recorder)));
    EXPECT_TRUE(bar.isHidden());
    EXPECT_TRUE(saveAs.isVisible() && openConvert.isVisible());

    // 6. SAVE AS... to a new file: no question, a byte-for-byte copy, and
    // the working directory follows the choice.
    user.will(choose(scratch / "OUT" / "day1.txt"));
    QTest::mouseClick(&saveAs, Qt::LeftButton);
    EXPECT_EQ(readText(scratch / "OUT/day1.txt"), readText(scratch / "LOG/CONVFILE.TXT"));
    EXPECT_EQ(currentDirectory(), scratch / "OUT");

    // 7. Closing the window ends the program.
    window.close();
  });
  EXPECT_EQ(platform::Application->Run(), 0);
  EXPECT_EQ(user.seen(), (std::vector<std::string>{kOpenDialog, kSaveDialog}));
  EXPECT_FALSE(Form1->Visible());
}

}  // namespace
}  // namespace window_testing
