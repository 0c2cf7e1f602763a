// The program as it starts: the application object, the window's layout and
// Idle state, and the default error report.
#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QTest>
#include <stdexcept>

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

class StartUp : public WindowTest {};

TEST_F(StartUp, WindowIsIdleWithOpenConvertFocused) {
  form().activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form()));
  EXPECT_EQ(form().windowTitle(), "RECORDED DATA CONVERT (V2.0)");
  EXPECT_TRUE(isIdle());
  EXPECT_EQ(QApplication::focusWidget(), form().Button2);
  QTest::keyClick(form().Button2, Qt::Key_Tab);  // tab order: OPEN / CONVERT, then SAVE AS...
  EXPECT_EQ(QApplication::focusWidget(), form().Button1);
  EXPECT_EQ(form().TrackBar->minimum(), 0);
  EXPECT_EQ(form().TrackBar->maximum(), 100);
  EXPECT_FALSE(form().TrackBar->isTextVisible());
  EXPECT_TRUE(form().windowIcon().availableSizes().contains(QSize(32, 32)));
}

TEST_F(StartUp, ControlsSitWhereTheLayoutPutsThem) {
  struct Placement {
    QWidget* control;
    QRect geometry;
  };
  const Placement placements[] = {
      {form().TrackBar, {24, 160, 297, 16}},
      {form().Button2, {24, 184, 137, 25}},
      {form().Button1, {192, 184, 129, 25}},
  };
  for (const auto& [control, geometry] : placements) {
    EXPECT_EQ(control->geometry(), geometry) << control->objectName().toStdString();
  }
  EXPECT_EQ(form().Button2->text(), "OPEN / CONVERT");
  EXPECT_EQ(form().Button1->text(), "SAVE AS...");
  EXPECT_EQ(form().Button2->font().pixelSize(), 11);
  EXPECT_EQ(form().Button1->font().pixelSize(), 11);
  // The client area of the original's 356 x 252 outer size; wider only if the
  // desktop's font needs it.
  EXPECT_EQ(form().height(), 225);
  EXPECT_GE(form().width(), 348);
  EXPECT_EQ(form().palette().color(QPalette::Window).rgb(), kSilver);
  EXPECT_EQ(form().palette().color(QPalette::WindowText).rgb(), 0xFF000000);
}

TEST_F(StartUp, LabelsShowTheirWholeTextsInNavy) {
  struct Expected {
    QLabel* label;
    QPoint position;
    const char* text;
    int pixelHeight;
    bool bold;
  };
  const Expected labels[] = {
      {form().Label1, {24, 8}, "Convert procedure", 16, true},
      {form().Label2, {24, 40}, "1. Use 'OPEN FILE' Button to choose recorded file", 13, false},
      {form().Label3, {24, 72}, "2. It will start convert data automatically", 13, false},
      {form().Label4, {24, 104}, "3. And save converted data to 'CONVFILE.txt'", 13, false},
      {form().Label5, {24, 136}, "4. Press 'SAVE AS...' to save  with other filename", 13, false},
  };
  for (const auto& [label, position, text, pixelHeight, bold] : labels) {
    SCOPED_TRACE(text);
    EXPECT_EQ(label->text(), text);
    EXPECT_EQ(label->pos(), position);
    EXPECT_EQ(label->font().pixelSize(), pixelHeight);
    EXPECT_EQ(label->font().bold(), bold);
    EXPECT_EQ(label->palette().color(QPalette::WindowText).rgb(), kNavy);
    // Nothing clipped: the label holds its text, the window holds the label.
    EXPECT_GE(label->width(), label->sizeHint().width());
    EXPECT_GE(label->height(), label->sizeHint().height());
    EXPECT_LE(label->geometry().right(), form().width() - 1);
  }
}

// The layout's label widths were measured in a font narrower than most
// desktops' sans-serif; Liberation Sans has such metrics, so at the layout's
// pixel heights each text fits the width and height its label was given, and
// the window keeps its designed size.
TEST_F(StartUp, LabelTextsFitTheLayoutInLiberationSans) {
  struct Designed {
    QLabel* label;
    QSize size;
  };
  const Designed labels[] = {
      {form().Label1, {149, 20}}, {form().Label2, {295, 16}}, {form().Label3, {227, 16}},
      {form().Label4, {266, 16}}, {form().Label5, {285, 16}},
  };
  for (const auto& [label, size] : labels) {
    SCOPED_TRACE(label->objectName().toStdString());
    EXPECT_EQ(QFontInfo(label->font()).family(), "Liberation Sans");
    const QFontMetrics metrics(label->font());
    EXPECT_LE(metrics.horizontalAdvance(label->text()), size.width());
    EXPECT_LE(metrics.height(), size.height());
  }
  EXPECT_EQ(form().size(), QSize(348, 225));
}

// Smaller, the window would cut off the controls, which keep their places.
TEST_F(StartUp, CannotBeMadeSmallerThanItsDesignedSize) {
  EXPECT_EQ(form().minimumSize(), QSize(348, 225));
  form().resize(200, 120);
  EXPECT_EQ(form().size(), QSize(348, 225));
  for (QWidget* control : {static_cast<QWidget*>(form().Button1), static_cast<QWidget*>(form().Button2)}) {
    EXPECT_TRUE(form().rect().contains(control->geometry())) << control->objectName().toStdString();
  }
}

TEST_F(StartUp, PaintsSilverBackgroundAndNavyText) {
  const QImage picture = form().grab().toImage();
  EXPECT_EQ(picture.pixel(4, 4), kSilver);
  bool navyFound = false;
  const QRect text = form().Label2->geometry();
  for (int y = text.top(); y <= text.bottom() && !navyFound; ++y) {
    for (int x = text.left(); x <= text.right() && !navyFound; ++x) {
      navyFound = picture.pixel(x, y) == kNavy;
    }
  }
  EXPECT_TRUE(navyFound);
}

// ---------------------------------------------------------------------------

class DefaultErrorReport : public ::testing::TestWithParam<std::pair<const char*, const char*>> {};

// A full stop is added unless the message is empty or its last character
// sorts up to "." ("," and "-" do, "!" too; "?" and letters do not).
INSTANTIATE_TEST_SUITE_P(FullStopRule, DefaultErrorReport,
                         ::testing::Values(std::pair{"Stream read error", "Stream read error."},
                                           std::pair{"Cannot open file /LOG/A.REC",
                                                     "Cannot open file /LOG/A.REC."},
                                           std::pair{"Done.", "Done."},
                                           std::pair{"Stop!", "Stop!"},
                                           std::pair{"list a,", "list a,"},
                                           std::pair{"range 1-", "range 1-"},
                                           std::pair{"why?", "why?."},
                                           std::pair{"code 7", "code 7."},
                                           std::pair{"", ""}));

TEST_P(DefaultErrorReport, ShowsTheMessageUnderTheTitleWithTheErrorIcon) {
  const auto [message, shown] = GetParam();
  FakeUser user;
  user.will(press(QMessageBox::Ok));
  platform::Application->ShowException(platform::Exception(QString::fromUtf8(message)));
  EXPECT_EQ(user.seen(), std::vector<std::string>{errorReport(shown)});
}

TEST(EventErrors, EveryErrorLeavingAnEventHandlerIsReported) {
  FakeUser user;
  user.will(press(QMessageBox::Ok)).will(press(QMessageBox::Ok)).will(press(QMessageBox::Ok));
  platform::Application->HandleEvent([] { throw platform::Exception("Stream write error"); });
  platform::Application->HandleEvent([] { throw std::runtime_error("out of range"); });
  platform::Application->HandleEvent([] { throw 42; });  // not an error class: empty message
  EXPECT_EQ(user.seen(), (std::vector<std::string>{errorReport("Stream write error."),
                                                   errorReport("out of range."), errorReport("")}));
}

}  // namespace
}  // namespace window_testing
