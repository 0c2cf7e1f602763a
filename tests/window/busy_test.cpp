// The window on Qt while it converts: alive (painted, its progress bar too)
// and taking no input. What the conversion writes and shows is the form's,
// tested in tests/window/form/.
#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <optional>
#include <utility>

#include "convert/converter.h"
#include "tests/window/window_test_support.h"

namespace window_testing {
namespace {

class Busy : public WindowTest {
 protected:
  const RepaintEveryBlock everyStep_;

  QProgressBar& bar() { return widgetOf(form().TrackBar); }

  // Converts a file of that many records; returns how many steps the bar made.
  int convertCountingSteps(std::uint64_t records) {
    int steps = 0;
    const auto counted = QObject::connect(&bar(), &QProgressBar::valueChanged, [&] { ++steps; });
    user.will(choose(recorderIn("LOG", records)));
    clickOpenConvert();
    QObject::disconnect(counted);
    return steps;
  }
};

// The bar is painted during the conversion, not only afterwards.
TEST_F(Busy, TheProgressBarIsPaintedAsItAdvances) {
  int paintsWhileConverting = 0;
  EventWatcher paints(&bar(), QEvent::Paint, [&] { ++paintsWhileConverting; });
  ASSERT_EQ(convertCountingSteps(2 * convert::kRecordsPerBlock + 100), 3);
  EXPECT_GE(paintsWhileConverting, 3);
  EXPECT_TRUE(isIdle());
}

// The window takes no input while it converts: a click on the place of the
// hidden OPEN / CONVERT button and a Space for the button that had the focus,
// arriving meanwhile, are discarded. Held until the end, they would open the
// open dialog by themselves.
TEST_F(Busy, InputDuringAConversionIsDiscardedNotReplayed) {
  QPushButton& openConvert = widgetOf(form().Button2);
  bool sent = false;
  QObject::connect(&bar(), &QProgressBar::valueChanged, [&] {
    if (std::exchange(sent, true)) return;
    const QPointF middle = QRectF(openConvert.rect()).center();
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
      QCoreApplication::postEvent(&openConvert,
                                  new QMouseEvent(type, middle, openConvert.mapToGlobal(middle),
                                                  Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
    }
    for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
      QCoreApplication::postEvent(&openConvert, new QKeyEvent(type, Qt::Key_Space, Qt::NoModifier));
    }
  });
  ASSERT_EQ(convertCountingSteps(2 * convert::kRecordsPerBlock), 2);
  ASSERT_TRUE(sent);
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(user.seen(), std::vector<std::string>{kOpenDialog});
  EXPECT_TRUE(isIdle());
}

// The window stays alive while it converts: the whole of it is repainted when
// asked (as when it is uncovered), not only the progress bar.
TEST_F(Busy, TheWholeWindowIsRepaintedWhileConverting) {
  QWidget& window = widgetOf(form());
  int formPaints = 0;
  bool converting = false;
  EventWatcher paints(&window, QEvent::Paint, [&] { formPaints += converting ? 1 : 0; });
  QObject::connect(&bar(), &QProgressBar::valueChanged, [&] {
    converting = true;
    window.update();  // what the window system asks for an uncovered window
  });
  ASSERT_EQ(convertCountingSteps(3 * convert::kRecordsPerBlock), 3);
  converting = false;
  EXPECT_GE(formPaints, 1);
}

// The cursor over the application's windows, as the first event handled
// after the command began saw it: the busy loop's, while the work runs (the
// work's end is queued behind it). Runs command and waits for its end.
std::optional<Qt::CursorShape> cursorWhileItRuns(const std::function<void()>& command) {
  std::optional<Qt::CursorShape> shown;
  QTimer::singleShot(0, [&] {
    const QCursor* cursor = QApplication::overrideCursor();
    shown = cursor != nullptr ? cursor->shape() : Qt::ArrowCursor;
  });
  command();
  return shown;
}

// The busy cursor shows over the window while it converts and while SAVE
// AS... copies, which leaves the buttons as they were: the cursor alone says
// why clicks are discarded. It is gone once the command has ended.
TEST_F(Busy, TheCursorIsTheBusyOneWhileItConvertsAndWhileItCopies) {
  user.will(choose(recorderIn("LOG", 2 * convert::kRecordsPerBlock)));
  EXPECT_EQ(cursorWhileItRuns([&] { clickOpenConvert(); }), Qt::WaitCursor) << "converting";
  user.will(choose(folder("OUT") / "day1.txt"));
  EXPECT_EQ(cursorWhileItRuns([&] { clickSaveAs(); }), Qt::WaitCursor) << "copying";
  EXPECT_TRUE(fs::exists(scratch() / "OUT" / "day1.txt"));
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

}  // namespace
}  // namespace window_testing
