// The program under a window manager on a real X server, as on a desktop:
// CTest runs these on a 1280x800 screen that xvfb-run starts, with openbox
// managing it (run-under-openbox.sh), at Qt's normal scale and, for the
// AtTwiceTheScale tests alone, at QT_SCALE_FACTOR=2. Where a test drives the
// program itself, keys go through the X server with xdotool.
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "tests/window/refused_options.h"
#include "tests/window/window_test_support.h"

namespace window_testing {
namespace {

// How long a step may wait for the screen before the test fails: a safety
// net, far beyond what any step takes on a machine however busy.
constexpr int kDeadlineMs = 60'000;

bool underAWindowManager() {
  return !qgetenv("DISPLAY").isEmpty() && QGuiApplication::platformName() == "xcb";
}

// ---------------------------------------------------------------------------
// The program with a display.

TEST(ProgramWithADisplay, RefusesQtsOwnOptionsWithTheUsage) {
  ASSERT_TRUE(underAWindowManager()) << "needs an X server (CTest runs this under xvfb-run)";
  ExpectEachRefusedWithTheUsage({"QT_QPA_PLATFORM=xcb"});
}

// The output of xdotool with these arguments; empty when it finds nothing.
QString xdotool(const QStringList& arguments) {
  QProcess tool;
  tool.start(QStringLiteral("xdotool"), arguments);
  tool.waitForFinished();
  return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

// The program's windows on the screen titled title (a regular expression).
QString visibleWindows(const QProcess& program, const QString& title) {
  return xdotool({"search", "--all", "--onlyvisible", "--pid", QString::number(program.processId()),
                  "--name", title});
}

// The program's window of that title, once it is on the screen; empty when
// it never came.
QString windowOf(const QProcess& program, const QString& title) {
  QString window;
  (void)QTest::qWaitFor(
      [&] {
        window = visibleWindows(program, '^' + title + '$').section('\n', 0, 0);
        return !window.isEmpty();
      },
      kDeadlineMs);
  return window;
}

bool windowGone(const QProcess& program, const QString& title) {
  return QTest::qWaitFor([&] { return visibleWindows(program, '^' + title + '$').isEmpty(); },
                         kDeadlineMs);
}

// Opens a dialog from the program's focused button with the space bar and
// closes it with Escape, as a person at the keyboard does.
void openAndCancel(const QProcess& program, const QString& dialogTitle) {
  xdotool({"key", "space"});
  const QString dialog = windowOf(program, dialogTitle);
  ASSERT_FALSE(dialog.isEmpty()) << dialogTitle.toStdString() << " never opened";
  xdotool({"windowactivate", "--sync", dialog, "key", "Escape"});
  ASSERT_TRUE(windowGone(program, dialogTitle)) << dialogTitle.toStdString() << " stayed open";
}

// A run of the program that opens and cancels both file dialogs (the
// working folder holds a converted file, so SAVE AS... opens its dialog) and
// ends as a person ends it, by closing the window. Qt's file dialog writes
// its history and layout when it is destroyed, that is when the program ends.
void openAndCancelBothDialogs(const QProcessEnvironment& environment, const fs::path& folder) {
  testing_support::writeFile(folder / "CONVFILE.TXT", "converted\r\n");
  QProcess program;
  program.setProcessEnvironment(environment);
  program.setWorkingDirectory(qstr(folder));
  program.start(QStringLiteral(RECCONVERT_PATH), {});
  ASSERT_TRUE(program.waitForStarted());
  const QString window = windowOf(program, QStringLiteral("RECORDED DATA CONVERT \\(V2.0\\)"));
  ASSERT_FALSE(window.isEmpty()) << "the window never opened";
  xdotool({"windowactivate", "--sync", window});
  openAndCancel(program, QStringLiteral("Open"));  // OPEN / CONVERT has the focus at start
  xdotool({"windowactivate", "--sync", window, "key", "Tab"});
  openAndCancel(program, QStringLiteral("Save As"));
  xdotool({"windowactivate", "--sync", window, "key", "--clearmodifiers", "alt+F4"});
  const bool ended = program.waitForFinished(kDeadlineMs);
  if (!ended) program.kill();
  EXPECT_TRUE(ended) << "the window did not close";
  EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
}

// The numbers a command prints, in order (xprop's CARDINALs, xwininfo's
// figures after the labels given).
std::vector<int> numbersPrintedBy(const QString& program, const QStringList& arguments,
                                  const QStringList& labels = {}) {
  QProcess tool;
  tool.start(program, arguments);
  tool.waitForFinished();
  const QString out = QString::fromUtf8(tool.readAllStandardOutput());
  std::vector<int> numbers;
  if (labels.isEmpty()) {
    const QString values = out.section('=', 1);
    for (const QString& value : values.split(',', Qt::SkipEmptyParts)) {
      numbers.push_back(value.trimmed().toInt());
    }
  } else {
    for (const QString& label : labels) {
      const QRegularExpressionMatch match =
          QRegularExpression(QRegularExpression::escape(label) + ":\\s*(-?\\d+)").match(out);
      if (match.hasMatch()) numbers.push_back(match.captured(1).toInt());
    }
  }
  return numbers;
}

// The window's frame on the screen, as the window manager drew it around the
// client area: the client's place (xwininfo) widened by _NET_FRAME_EXTENTS
// (left, right, top, bottom). Empty while the window is not framed yet.
QRect frameOf(const QString& window) {
  const std::vector<int> client =
      numbersPrintedBy(QStringLiteral("xwininfo"), {"-id", window},
                       {"Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"});
  const std::vector<int> extents =
      numbersPrintedBy(QStringLiteral("xprop"), {"-id", window, "_NET_FRAME_EXTENTS"});
  if (client.size() != 4 || extents.size() != 4) return {};
  return {client[0] - extents[0], client[1] - extents[2], client[2] + extents[0] + extents[1],
          client[3] + extents[2] + extents[3]};
}

// The desktop's area for windows (_NET_WORKAREA of the first desktop).
QRect workArea() {
  const std::vector<int> area =
      numbersPrintedBy(QStringLiteral("xprop"), {"-root", "_NET_WORKAREA"});
  return area.size() >= 4 ? QRect(area[0], area[1], area[2], area[3]) : QRect();
}

// The window is centred on the desktop by its frame, title bar and all: the
// frame's centre is the work area's, within a pixel. (Centred by its client
// area, it was 7 pixels high of the centre under openbox, half the difference
// between the title bar and the bottom border.)
TEST(ProgramWithADisplay, ItsWindowsFrameIsCentredOnTheDesktop) {
  ASSERT_TRUE(underAWindowManager()) << "needs an X server (CTest runs this under xvfb-run)";
  testing_support::TempDir scratch;
  QProcess program;
  program.setWorkingDirectory(qstr(scratch.path()));
  program.start(QStringLiteral(RECCONVERT_PATH), {});
  ASSERT_TRUE(program.waitForStarted());
  const QString window = windowOf(program, QStringLiteral("RECORDED DATA CONVERT \\(V2.0\\)"));
  ASSERT_FALSE(window.isEmpty()) << "the window never opened";
  const QRect area = workArea();
  ASSERT_FALSE(area.isEmpty());
  const QPointF centre = QRectF(area).center();
  QRect frame;
  const auto offCentre = [&] {
    const QPointF away = QRectF(frame).center() - centre;
    return std::max(std::abs(away.x()), std::abs(away.y()));
  };
  // Moved once its frame is known: waited for, not read at once.
  const bool centred = QTest::qWaitFor(
      [&] {
        frame = frameOf(window);
        return !frame.isEmpty() && offCentre() <= 1.0;
      },
      kDeadlineMs);
  EXPECT_TRUE(centred) << "frame " << frame.width() << "x" << frame.height() << "+" << frame.x()
                       << "+" << frame.y() << " on a work area " << area.width() << "x"
                       << area.height();
  program.kill();
  program.waitForFinished();
}

// What is under folder, every entry, hidden ones too.
std::vector<std::string> everythingUnder(const fs::path& folder) {
  std::vector<std::string> found;
  if (!fs::exists(folder)) return found;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    found.push_back(fs::relative(entry.path(), folder).string());
  }
  std::sort(found.begin(), found.end());
  return found;
}

// Nothing is kept between runs but the files the program writes: with a
// fresh HOME, it is as empty afterwards; with HOME unset (where Qt took "/"
// for it and wrote /.config/QtProject.conf), nothing appears under /.config.
TEST(ProgramWithADisplay, KeepsNothingAfterOpeningAndCancellingBothDialogs) {
  ASSERT_TRUE(underAWindowManager()) << "needs an X server (CTest runs this under xvfb-run)";
  testing_support::TempDir scratch;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_CACHE_HOME", "XDG_DATA_HOME",
                           "QT_QPA_PLATFORM"}) {
    environment.remove(QString::fromLatin1(name));
  }
  {
    SCOPED_TRACE("HOME a fresh folder");
    const fs::path home = scratch / "home";
    fs::create_directory(home);
    QProcessEnvironment withHome = environment;
    withHome.insert(QStringLiteral("HOME"), qstr(home));
    fs::create_directory(scratch / "work");
    openAndCancelBothDialogs(withHome, scratch / "work");
    EXPECT_EQ(everythingUnder(home), std::vector<std::string>{});
  }
  {
    SCOPED_TRACE("HOME unset");
    const std::vector<std::string> before = everythingUnder("/.config");
    QProcessEnvironment withoutHome = environment;
    withoutHome.remove(QStringLiteral("HOME"));
    fs::create_directory(scratch / "work-without-home");
    openAndCancelBothDialogs(withoutHome, scratch / "work-without-home");
    EXPECT_EQ(everythingUnder("/.config"), before);
  }
}

// ---------------------------------------------------------------------------
// The window's own dialogs in this process, shown for real.

// How the dialog looks once the window manager has framed and placed it.
struct Placed {
  QRect frame;
  QRect client;
  friend bool operator==(const Placed&, const Placed&) = default;
  friend void PrintTo(const Placed& placed, std::ostream* out) {
    const auto text = [](const QRect& rect) {
      return std::to_string(rect.width()) + "x" + std::to_string(rect.height()) + "+" +
             std::to_string(rect.x()) + "+" + std::to_string(rect.y());
    };
    *out << "frame " << text(placed.frame) << ", client " << text(placed.client);
  }
};

// The dialog on the screen, framed: the window manager has put its frame
// around it (Qt learns the frame's size from it once the window is mapped).
bool framed(const QWidget& dialog) {
  return dialog.isVisible() && dialog.windowHandle() != nullptr &&
         dialog.windowHandle()->isExposed() && dialog.frameGeometry() != dialog.geometry();
}

class UnderAWindowManager : public WindowTest {
 protected:
  void SetUp() override {
    if (!underAWindowManager())
      GTEST_FAIL() << "needs an X server (CTest runs this under xvfb-run)";
    // Under the window manager too, before anything is compared with it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return framed(widgetOf(form())); }, kDeadlineMs));
  }

  // Opens the open dialog for real and returns how it was placed; cancelled.
  std::optional<Placed> openDialogAsPlaced(const std::function<void(QFileDialog&)>& check = {}) {
    std::optional<Placed> placed;
    const OnScreen onScreen;
    const platform::qt::DialogAnswererScope person([&](QDialog& dialog) {
      QTimer::singleShot(0, &dialog, [&] {
        if (QTest::qWaitFor([&] { return framed(dialog); }, kDeadlineMs)) {
          placed = Placed{dialog.frameGeometry(), dialog.geometry()};
          if (check) check(static_cast<QFileDialog&>(dialog));
        }
        dialog.reject();
      });
      return dialog.exec();
    });
    clickOpenConvert();
    return placed;
  }
};

// Qt's dialog placed itself again at each showing: the second time, under
// openbox, 20 px lower (its title bar's height).
TEST_F(UnderAWindowManager, TheOpenDialogOpensAtTheSamePlaceEachTime) {
  const std::optional<Placed> first = openDialogAsPlaced();
  ASSERT_TRUE(first.has_value()) << "the dialog was never framed";
  EXPECT_TRUE(widgetOf(form()).screen()->availableGeometry().contains(first->frame));
  for (int again = 0; again < 2; ++again) {
    EXPECT_EQ(openDialogAsPlaced(), first);
  }
}

// At twice the scale a 1280x800 screen is 640x400 to Qt; the dialog's own
// size was 624x412, cutting off Cancel and "Files of type" at the bottom.
TEST_F(UnderAWindowManager, AtTwiceTheScaleTheOpenDialogFitsTheScreen) {
  ASSERT_EQ(widgetOf(form()).devicePixelRatio(), 2.0) << "CTest runs this with QT_SCALE_FACTOR=2";
  const QRect screen = widgetOf(form()).screen()->availableGeometry();
  ASSERT_EQ(screen.size(), QSize(640, 400)) << "CTest runs this on a 1280x800 screen";
  bool checked = false;
  const auto onScreen = [&](QWidget* widget) {
    return widget != nullptr &&
           screen.contains(QRect(widget->mapToGlobal(QPoint()), widget->size()));
  };
  const std::optional<Placed> placed = openDialogAsPlaced([&](QFileDialog& dialog) {
    checked = true;
    const auto* buttons = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    ASSERT_NE(buttons, nullptr);
    EXPECT_TRUE(onScreen(buttons->button(QDialogButtonBox::Cancel)));
    EXPECT_TRUE(onScreen(dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))));
  });
  ASSERT_TRUE(placed.has_value()) << "the dialog was never framed";
  EXPECT_TRUE(checked);
  EXPECT_TRUE(screen.contains(placed->frame)) << testing::PrintToString(*placed);
}

}  // namespace
}  // namespace window_testing
