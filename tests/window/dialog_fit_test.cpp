// The dialogs and boxes at their size as shown: the file dialogs show every
// column of a folder's details whole, the boxes are wide enough for the
// window manager to show their captions whole.
#include <QApplication>
#include <QFileDialog>
#include <QHeaderView>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionTitleBar>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <functional>
#include <stdexcept>

#include "tests/window/window_test_support.h"

namespace window_testing {
namespace {

// Waits inside the dialog's own event loop until it is shown and ready, then
// checks it and closes it.
platform::qt::DialogAnswerer showFor(std::function<bool(QDialog&)> ready,
                                     std::function<void(QDialog&)> check) {
  return [ready = std::move(ready), check = std::move(check)](QDialog& dialog) {
    QTimer::singleShot(0, &dialog, [&] {
      // A minute: a safety net, far beyond what showing a dialog takes.
      const bool isReady =
          QTest::qWaitFor([&] { return dialog.isVisible() && ready(dialog); }, 60'000);
      EXPECT_TRUE(isReady) << "gave up waiting on " << describe(dialog);
      if (isReady) check(dialog);
      dialog.reject();
    });
    return dialog.exec();
  };
}

QTreeView& detailsOf(QDialog& dialog) {
  auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
  if (view == nullptr) throw std::runtime_error("no details view");
  return *view;
}

int rowsListed(QTreeView& view) { return view.model()->rowCount(view.rootIndex()); }

// Every column as wide as its widest entry needs (the view elides a text
// wider than that), and the columns all within the view, none scrolled out.
bool showsEveryColumnWhole(QTreeView& view) {
  const QHeaderView& header = *view.header();
  const QAbstractItemView& items = view;  // (QTreeView hides what it measures)
  for (int column = 0; column < header.count(); ++column) {
    if (header.sectionSize(column) < items.sizeHintForColumn(column)) return false;
  }
  return header.length() <= view.viewport()->width();
}

class DialogsAsShown : public WindowTest {
 protected:
  const OnScreen onScreen_;
};

// A 534 MiB file (sparse), text files (a long type), dates in the system
// locale's short format: the dialog first opened cut the date to
// "16 Dec…:46:44" and the size to "534…MiB".
TEST_F(DialogsAsShown, FileDialogsShowEveryColumnOfTheFolderWhole) {
  testing_support::writeFile(scratch() / "A.REC", recorderFile(3));
  fs::resize_file(scratch() / "A.REC", 560'000'000);
  testing_support::writeFile(scratch() / "day1.txt", "older\r\n");
  testing_support::writeFile(scratch() / "CONVFILE.TXT", "converted\r\n");
  fs::create_directory(scratch() / "LOG");

  struct Case {
    const char* name;
    int rows;  // listed once the folder is read: the filter's files and the folder
    bool save;
  };
  const Case cases[] = {{"open", 2, false}, {"save", 3, true}};
  for (const auto& [name, rows, save] : cases) {
    SCOPED_TRACE(name);
    bool checked = false;
    const platform::qt::DialogAnswererScope person(showFor(
        [rows = rows](QDialog& dialog) {
          QTreeView& view = detailsOf(dialog);
          // Listed, and the columns laid out again for what is listed.
          return rowsListed(view) == rows && showsEveryColumnWhole(view);
        },
        [&](QDialog& dialog) {
          checked = true;
          EXPECT_TRUE(dialog.screen()->availableGeometry().contains(dialog.frameGeometry()));
        }));
    if (save) {
      clickSaveAs();
    } else {
      clickOpenConvert();
    }
    EXPECT_TRUE(checked);
  }
}

// ---------------------------------------------------------------------------

// The room a title bar as the style draws one (Qt's own, for a window inside
// a window) leaves for the caption in a window that wide, beside the window's
// icon and its minimise, maximise and close buttons.
int captionRoomInTitleBar(int windowWidth) {
  const QStyle* style = QApplication::style();
  QStyleOptionTitleBar bar;
  bar.rect = QRect(0, 0, windowWidth, style->pixelMetric(QStyle::PM_TitleBarHeight));
  bar.titleBarFlags = Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                      Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint;
  bar.titleBarState = Qt::WindowActive;
  return style->subControlRect(QStyle::CC_TitleBar, &bar, QStyle::SC_TitleBarLabel).width();
}

// A caption's width as a window manager draws it: in the desktop's font, bold.
int boldWidth(const QString& caption) {
  QFont font = QApplication::font();
  font.setBold(true);
  return QFontMetrics(font).horizontalAdvance(caption);
}

// The three ways the program shows a box, each with a caption longer than
// its text and buttons are wide; a window manager cut "Convert Recorder Data
// (Vesk)" to "Convert Reco…er Data". A box is never wider than the screen.
TEST_F(DialogsAsShown, BoxesAreWideEnoughForTheirCaptions) {
  std::string longCaption;
  for (int i = 0; i < 60; ++i) longCaption += "Caption ";
  struct Case {
    const char* name;
    std::string caption;
    std::function<void()> show;
  };
  const Case cases[] = {
      {"MessageBox", ApplicationTitle,
       [] { platform::Application->MessageBox("Go?", ApplicationTitle, platform::kMessageBoxOk); }},
      {"MessageBox with OK and Cancel", FileErrorCaption,
       [] {
         platform::Application->MessageBox(FileErrorText, FileErrorCaption,
                                           platform::kMessageBoxOkCancel);
       }},
      {"ShowException", ApplicationTitle,
       [] { platform::Application->ShowException(platform::Exception("Done")); }},
      {"MessageDlg", "Confirm",
       [] {
         platform::MessageDlg("Overwrite a ?", platform::mtConfirmation,
                              {platform::mbOK, platform::mbCancel}, 0);
       }},
      {"caption wider than the screen", longCaption,
       [&] { platform::Application->MessageBox("Go?", longCaption, platform::kMessageBoxOk); }},
  };
  const int screenWidth = widgetOf(form()).screen()->availableGeometry().width();
  for (const auto& [name, caption, show] : cases) {
    SCOPED_TRACE(name);
    int width = 0;
    const platform::qt::DialogAnswererScope person(
        showFor([](QDialog&) { return true; },
                [&](QDialog& box) {
                  EXPECT_EQ(box.windowTitle().toStdString(), caption);
                  width = box.width();
                }));
    show();
    EXPECT_LE(width, screenWidth);
    const int captionWidth = boldWidth(QString::fromStdString(caption));
    if (captionWidth < screenWidth / 2) {
      EXPECT_GE(captionRoomInTitleBar(width), captionWidth) << "box " << width << " wide";
    }
  }
}

}  // namespace
}  // namespace window_testing
