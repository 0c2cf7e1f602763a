// The program as it starts on Qt: the application object, the window's
// layout and Idle state as Qt draws them.
#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QTest>

#include "tests/window/window_test_support.h"

namespace window_testing {
namespace {

constexpr QRgb kSilver = 0xFFC0C0C0;
constexpr QRgb kNavy = 0xFF000080;

TEST(Application, CarriesTitleVersionAndIcon) {
  EXPECT_EQ(ApplicationTitle, "Convert Recorder Data (Vesk)");
  EXPECT_EQ(QApplication::applicationVersion(), "2.0.0.0");
  const QIcon icon = QApplication::windowIcon();
  ASSERT_FALSE(icon.isNull());
  EXPECT_TRUE(icon.availableSizes().contains(QSize(32, 32)));
}

class StartUp : public WindowTest {
 protected:
  QWidget& window() { return widgetOf(form()); }
  QPushButton* openConvert() { return &widgetOf(form().Button2); }
  QPushButton* saveAs() { return &widgetOf(form().Button1); }
  QProgressBar* bar() { return &widgetOf(form().TrackBar); }
  // Label1 ... Label5.
  QLabel* label(int number) {
    platform::TLabel* const labels[] = {form().Label1, form().Label2, form().Label3, form().Label4,
                                        form().Label5};
    return &widgetOf(labels[number - 1]);
  }
};

TEST_F(StartUp, WindowIsIdleWithOpenConvertFocused) {
  window().activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
  EXPECT_EQ(window().windowTitle(), "RECORDED DATA CONVERT (V2.0)");
  EXPECT_TRUE(isIdle());
  EXPECT_EQ(QApplication::focusWidget(), openConvert());
  QTest::keyClick(openConvert(), Qt::Key_Tab);  // tab order: OPEN / CONVERT, then SAVE AS...
  EXPECT_EQ(QApplication::focusWidget(), saveAs());
  EXPECT_EQ(bar()->minimum(), 0);
  EXPECT_EQ(bar()->maximum(), 100);
  EXPECT_FALSE(bar()->isTextVisible());
  EXPECT_TRUE(window().windowIcon().availableSizes().contains(QSize(32, 32)));
}

// Whether the style draws button's focus frame: it has the focus, and its
// window shows focus as the keyboard moves it (Qt draws no frame for a focus
// given by the mouse or given back by a dialog).
bool showsFocusFrame(QPushButton& button) {
  QStyleOptionButton option;
  option.initFrom(&button);
  return QApplication::focusWidget() == &button && (option.state & QStyle::State_HasFocus) &&
         (option.state & QStyle::State_KeyboardFocusChange);
}

// After each of its commands, however it ended and however the button was
// pressed, OPEN / CONVERT has the focus and shows it; after SAVE AS... the
// focus is where it was, shown too. Before, a conversion clicked with the
// mouse left OPEN / CONVERT with the focus but no frame.
TEST_F(StartUp, OpenConvertShowsItsFocusFrameAfterEachCommand) {
  window().activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
  const fs::path recorder = recorderIn("LOG", 40);
  const struct {
    const char* command;
    Answer answer;
  } commands[] = {
      {"a conversion", choose(recorder)},
      {"a cancelled dialog", cancel()},
      {"the file-error box", choose(recorder.parent_path() / "CONVFILE.TXT")},
      {"a second conversion", choose(recorder)},
  };
  for (const auto& [command, answer] : commands) {
    SCOPED_TRACE(command);
    user.will(answer);
    if (std::string(command) == "the file-error box") user.will(press(platform::Button::Ok));
    QTest::mouseClick(openConvert(), Qt::LeftButton);
    ASSERT_TRUE(user.answeredAll());
    EXPECT_TRUE(isIdle());
    EXPECT_TRUE(showsFocusFrame(*openConvert()));
  }
  QTest::keyClick(openConvert(), Qt::Key_Tab);
  user.will(cancel());
  QTest::keyClick(saveAs(), Qt::Key_Space);
  EXPECT_TRUE(user.answeredAll());
  EXPECT_TRUE(showsFocusFrame(*saveAs()));
  user.will(cancel());
  QTest::mouseClick(openConvert(), Qt::LeftButton);
  EXPECT_TRUE(showsFocusFrame(*openConvert()));
}

TEST_F(StartUp, ControlsSitWhereTheLayoutPutsThem) {
  struct Placement {
    QWidget* control;
    QRect geometry;
  };
  const Placement placements[] = {
      {bar(), {24, 160, 297, 16}},
      {openConvert(), {24, 184, 137, 25}},
      {saveAs(), {192, 184, 129, 25}},
  };
  for (const auto& [control, geometry] : placements) {
    EXPECT_EQ(control->geometry(), geometry) << control->objectName().toStdString();
  }
  EXPECT_EQ(openConvert()->text(), "OPEN / CONVERT");
  EXPECT_EQ(saveAs()->text(), "SAVE AS...");
  EXPECT_EQ(openConvert()->font().pixelSize(), 11);
  EXPECT_EQ(saveAs()->font().pixelSize(), 11);
  // The client area of the original's 356 x 252 outer size; wider only if the
  // desktop's font needs it.
  EXPECT_EQ(window().height(), 225);
  EXPECT_GE(window().width(), 348);
  EXPECT_EQ(window().palette().color(QPalette::Window).rgb(), kSilver);
  EXPECT_EQ(window().palette().color(QPalette::WindowText).rgb(), 0xFF000000);
}

TEST_F(StartUp, LabelsShowTheirWholeTextsInNavy) {
  for (int number = 1; number <= 5; ++number) {
    const DesignedLabel& designed = kDesignedLabels[number - 1];
    QLabel* label = this->label(number);
    SCOPED_TRACE(designed.text);
    EXPECT_EQ(label->text(), designed.text);
    EXPECT_EQ(label->pos(), QPoint(designed.left, designed.top));
    EXPECT_EQ(label->font().pixelSize(), designed.fontHeight);
    EXPECT_EQ(label->font().bold(), designed.bold);
    EXPECT_EQ(label->palette().color(QPalette::WindowText).rgb(), kNavy);
    // Nothing clipped: the label holds its text, the window holds the label.
    EXPECT_GE(label->width(), label->sizeHint().width());
    EXPECT_GE(label->height(), label->sizeHint().height());
    EXPECT_LE(label->geometry().right(), window().width() - 1);
  }
}

// The layout's label widths were measured in a font narrower than most
// desktops' sans-serif; Liberation Sans has such metrics, so at the layout's
// pixel heights each text fits the width and height its label was given, and
// the window keeps its designed size.
TEST_F(StartUp, LabelTextsFitTheLayoutInLiberationSans) {
  for (int number = 1; number <= 5; ++number) {
    const DesignedLabel& designed = kDesignedLabels[number - 1];
    QLabel* label = this->label(number);
    SCOPED_TRACE(label->objectName().toStdString());
    EXPECT_EQ(QFontInfo(label->font()).family(), "Liberation Sans");
    const QFontMetrics metrics(label->font());
    EXPECT_LE(metrics.horizontalAdvance(label->text()), designed.width);
    EXPECT_LE(metrics.height(), designed.height);
  }
  EXPECT_EQ(window().size(), QSize(348, 225));
}

// Smaller, the window would cut off the controls, which keep their places.
TEST_F(StartUp, CannotBeMadeSmallerThanItsDesignedSize) {
  EXPECT_EQ(window().minimumSize(), QSize(348, 225));
  window().resize(200, 120);
  EXPECT_EQ(window().size(), QSize(348, 225));
  for (QWidget* control : {static_cast<QWidget*>(saveAs()), static_cast<QWidget*>(openConvert())}) {
    EXPECT_TRUE(window().rect().contains(control->geometry()))
        << control->objectName().toStdString();
  }
}

TEST_F(StartUp, PaintsSilverBackgroundAndNavyText) {
  const QImage picture = window().grab().toImage();
  EXPECT_EQ(picture.pixel(4, 4), kSilver);
  bool navyFound = false;
  const QRect text = label(2)->geometry();
  for (int y = text.top(); y <= text.bottom() && !navyFound; ++y) {
    for (int x = text.left(); x <= text.right() && !navyFound; ++x) {
      navyFound = picture.pixel(x, y) == kNavy;
    }
  }
  EXPECT_TRUE(navyFound);
}

}  // namespace
}  // namespace window_testing
