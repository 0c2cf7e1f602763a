// The Qt implementation of the platform where it does more than pass a
// request on: the filters Qt's file dialog takes, and the dialogs and boxes
// it draws for the program's requests, answered here as Qt's own widgets.
#include <QAbstractButton>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <deque>
#include <functional>

#include "tests/support/reference_converter.h"
#include "tests/window/window_test_support.h"
#include "window/platform/qt/dialogs.h"

namespace window_testing {
namespace {

TEST(NameFilters, MatchEveryCaseAndKeepTheDescriptionAsShown) {
  struct Case {
    const char* filter;
    QStringList expected;
  };
  const Case cases[] = {
      {"Recorder File (*.rec)|*.REC", {"Recorder File (*.rec) (*.[rR][eE][cC])"}},
      {"Text file|*.txt|All files|*.*", {"Text file (*.[tT][xX][tT])", "All files (*)"}},
      {"Logs|*.log;*.rec", {"Logs (*.[lL][oO][gG] *.[rR][eE][cC])"}},
      {"Logs| *.log ;*.rec", {"Logs (*.[lL][oO][gG] *.[rR][eE][cC])"}},
      {"Data|data_1?.bin", {"Data ([dD][aA][tT][aA]_1?.[bB][iI][nN])"}},
      {"", {}},
  };
  for (const auto& [filter, expected] : cases) {
    EXPECT_EQ(platform::qt::NameFiltersOf(filter), expected) << filter;
  }
}

// How a person answers one of Qt's dialogs; returns what exec() would have.
using QtAnswer = std::function<int(QDialog& dialog)>;

QtAnswer pressInBox(QMessageBox::StandardButton button) {
  return [button](QDialog& dialog) {
    auto* box = qobject_cast<QMessageBox*>(&dialog);
    QAbstractButton* pressed = box != nullptr ? box->button(button) : nullptr;
    if (pressed == nullptr) {
      ADD_FAILURE() << "no button " << button << " on: " << describe(dialog);
      dialog.reject();
      return dialog.result();
    }
    EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::Ok)) << "OK is the default";
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    pressed->click();
    return dialog.result();
  };
}

// Types name in a file dialog (a relative name is taken in its folder) and
// confirms it, after checking how the dialog opened.
QtAnswer typeInFileDialog(const QString& name, std::function<void(QFileDialog&)> check = {}) {
  return [name, check = std::move(check)](QDialog& dialog) {
    auto* files = qobject_cast<QFileDialog*>(&dialog);
    if (files == nullptr) {
      ADD_FAILURE() << "expected a file dialog, got: " << describe(dialog);
      dialog.reject();
      return dialog.result();
    }
    if (check) check(*files);
    files->selectFile(name);
    dialog.accept();
    return dialog.result();
  };
}

// The program's requests drawn by Qt, each handed to the next answer and
// described in seen().
class QtDialogs : public WindowTest {
 protected:
  QtDialogs()
      : answerer_([this](QDialog& dialog) {
          seen.push_back(describe(dialog));
          if (answers.empty()) {
            ADD_FAILURE() << "unexpected: " << seen.back();
            dialog.reject();
            return dialog.result();
          }
          const QtAnswer next = std::move(answers.front());
          answers.pop_front();
          return next(dialog);
        }) {}
  ~QtDialogs() override { EXPECT_TRUE(answers.empty()) << "answers never asked for"; }

  std::deque<QtAnswer> answers;
  std::vector<std::string> seen;

 private:
  const OnScreen onScreen_;
  const platform::qt::DialogAnswererScope answerer_;
};

// Each box the program shows, as Qt draws it: its caption, text, icon and
// buttons (as describe() gives them for the request), OK the default; and
// what the button pressed returns.
TEST_F(QtDialogs, BoxesAreDrawnAsAskedAndReturnTheButtonPressed) {
  struct Case {
    const char* name;
    std::function<int()> show;
    QMessageBox::StandardButton pressed;
    int result;
    std::string shown;
  };
  const Case cases[] = {
      {"file error, OK",
       [] {
         return platform::Application->MessageBox(FileErrorText, FileErrorCaption,
                                                  platform::kMessageBoxOkCancel);
       },
       QMessageBox::Ok, platform::kMessageBoxResultOk, kFileErrorBox},
      {"file error, Cancel",
       [] {
         return platform::Application->MessageBox(FileErrorText, FileErrorCaption,
                                                  platform::kMessageBoxOkCancel);
       },
       QMessageBox::Cancel, platform::kMessageBoxResultCancel, kFileErrorBox},
      {"drop refused",
       [] {
         return platform::Application->MessageBox(
             "Only one file can be converted at a time. Drop a single recorder file.", "Drop",
             platform::kMessageBoxOk);
       },
       QMessageBox::Ok, platform::kMessageBoxResultOk, kDropSeveralBox},
      {"error report",
       [] {
         platform::Application->ShowException(platform::Exception("Stream read error"));
         return 0;
       },
       QMessageBox::Ok, 0, errorReport("Stream read error.")},
      {"overwrite, OK",
       [] {
         return platform::MessageDlg("Overwrite day1.txt ?", platform::mtConfirmation,
                                     {platform::mbOK, platform::mbCancel}, 0);
       },
       QMessageBox::Ok, platform::mrOk, overwriteQuestion("day1.txt")},
      {"overwrite, Cancel",
       [] {
         return platform::MessageDlg("Overwrite day1.txt ?", platform::mtConfirmation,
                                     {platform::mbOK, platform::mbCancel}, 0);
       },
       QMessageBox::Cancel, platform::mrCancel, overwriteQuestion("day1.txt")},
  };
  for (const auto& [name, show, pressed, result, shown] : cases) {
    SCOPED_TRACE(name);
    seen.clear();
    answers.push_back(pressInBox(pressed));
    EXPECT_EQ(show(), result);
    EXPECT_EQ(seen, std::vector<std::string>{shown});
  }
}

// The open dialog starts in the working folder, lists recorder files and
// takes a typed name in its folder; the next time it proposes the file
// chosen. The save dialog adds .txt to a name typed without an extension.
TEST_F(QtDialogs, FileDialogsStartInTheWorkingFolderAndTakeTypedNames) {
  const fs::path recorder = recorderIn(".", 20, "day.rec").lexically_normal();
  answers.push_back(typeInFileDialog("day.rec", [&](QFileDialog& dialog) {
    EXPECT_EQ(dialog.directory().absolutePath(), qstr(scratch()));
  }));
  clickOpenConvert();
  EXPECT_EQ(form().OpenDialog1->FileName, recorder);
  EXPECT_EQ(readText(scratch() / "CONVFILE.TXT"),
            testing_support::referenceConvert(readText(recorder)));

  answers.push_back([&](QDialog& dialog) {
    EXPECT_EQ(static_cast<QFileDialog&>(dialog).selectedFiles().value(0), qstr(recorder));
    dialog.reject();
    return dialog.result();
  });
  clickOpenConvert();

  answers.push_back(typeInFileDialog("day1"));
  clickSaveAs();
  EXPECT_EQ(form().SaveDialog1->FileName, scratch() / "day1.txt");
  EXPECT_EQ(readText(scratch() / "day1.txt"), readText(scratch() / "CONVFILE.TXT"));
  EXPECT_EQ(seen, (std::vector<std::string>{kOpenDialog, kOpenDialog, kSaveDialog}));
}

// A desktop's own dialog might return a folder instead of opening it: it is
// refused as any file that cannot be converted.
TEST_F(QtDialogs, AFolderReturnedByTheOpenDialogGetsTheFileErrorBox) {
  const fs::path folderChosen = folder("dir.rec");
  answers.push_back([&](QDialog& dialog) {
    static_cast<QFileDialog&>(dialog).selectFile(qstr(folderChosen));
    return static_cast<int>(QDialog::Accepted);
  });
  answers.push_back(pressInBox(QMessageBox::Ok));
  clickOpenConvert();
  EXPECT_EQ(seen, (std::vector<std::string>{kOpenDialog, kFileErrorBox}));
  EXPECT_EQ(currentDirectory(), scratch());
  EXPECT_TRUE(ConvertDir.empty());
  EXPECT_TRUE(isIdle());
}

}  // namespace
}  // namespace window_testing
