// The same commands with Qt's real dialogs and boxes, run modally and
// answered from inside their own event loops by keyboard and mouse.
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <algorithm>

#include "tests/support/reference_converter.h"
#include "tests/window/window_test_support.h"

namespace window_testing {
namespace {

// Handles the modal windows the program shows, one step per window, in
// order. A step returns false to be asked again a little later (a file
// dialog lists its folder in the background).
class RealUser {
 public:
  using Step = std::function<bool(QWidget* modal)>;

  // Build it before the click that opens a dialog: that call does not return until the dialog
  // ends, so the answers have to come from this timer, which also fires inside the dialog's own
  // event loop.
  explicit RealUser(std::vector<Step> steps) : steps_(steps.begin(), steps.end()) {
    timer_.callOnTimeout([this] { poll(); });
    timer_.start(20);
    clock_.start();
  }

  ~RealUser() { EXPECT_TRUE(steps_.empty()) << steps_.size() << " windows never came"; }

 private:
  // Runs every 20 ms and hands the active modal window to the front step. With no modal window up,
  // or one already answered and still closing, it does nothing.
  void poll() {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || modal == handled_) return;
    // The ten seconds run from construction and cover all steps together, not each window.
    // Rejecting the dialog ends its modal loop, so the test fails instead of hanging.
    if (clock_.elapsed() > 10'000) {
      ADD_FAILURE() << "gave up on " << modal->metaObject()->className();
      if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
      return;
    }
    if (steps_.empty()) {
      ADD_FAILURE() << "unexpected " << modal->metaObject()->className();
      if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
      return;
    }
    // A step that returns false stays at the front and is asked again at the next tick. After
    // true, the window is remembered so that the following step is not spent on it.
    if (!steps_.front()(modal)) return;
    handled_ = modal;
    steps_.pop_front();
  }

  std::deque<Step> steps_;
  // A QPointer turns null when its widget is destroyed, so a later window created at the same
  // address is not mistaken for the one already answered.
  QPointer<QWidget> handled_;
  QTimer timer_;
  QElapsedTimer clock_;
};

// The names the dialog lists in its folder, once it has listed them all.
std::vector<std::string> listedNames(QFileDialog& dialog) {
  // Found by the object name Qt gives the list inside its own dialog. Without such a child the
  // result is empty.
  auto* view = dialog.findChild<QListView*>(QStringLiteral("listView"));
  std::vector<std::string> names;
  if (view == nullptr) return names;
  const QModelIndex root = view->rootIndex();
  for (int row = 0; row < view->model()->rowCount(root); ++row) {
    names.push_back(view->model()->index(row, 0, root).data().toString().toStdString());
  }
  // Sorts by character code, capitals first, so the result does not depend on the order of the
  // view: B.REC comes before a.rec.
  std::sort(names.begin(), names.end());
  return names;
}

// Must return void, because ASSERT_NE leaves the function with a plain return.
void typeAndConfirm(QFileDialog& dialog, const QString& name) {
  auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  ASSERT_NE(edit, nullptr);
  edit->clear();
  QTest::keyClicks(edit, name);
  QTest::keyClick(edit, Qt::Key_Return);
}

QStringList shownFilters(QFileDialog& dialog) {
  QStringList entries;
  if (auto* combo = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))) {
    for (int i = 0; i < combo->count(); ++i) entries << combo->itemText(i);
  }
  return entries;
}

class RealDialogs : public WindowTest {
 protected:
  // Dialogs run modally for real while it lives, even with the fake user's
  // answers installed.
  const OnScreen realDialogs_;
};

TEST_F(RealDialogs, OpenDialogListsRecorderFilesOfEveryCaseAndConvertsTheTypedOne) {
  for (const char* name : {"a.rec", "B.REC", "c.Rec", "notes.txt"}) {
    testing_support::writeFile(scratch() / name, recorderFile(3, name[0]));
  }
  fs::create_directory(scratch() / "sub");
  std::vector<std::string> listed;
  RealUser person({[&](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    if (dialog == nullptr) return true;
    listed = listedNames(*dialog);
    // Four entries are the three recorder files and the folder sub. Were notes.txt let through by
    // the filter, the comparison after the click would fail.
    if (listed.size() < 4) return false;  // still listing
    EXPECT_EQ(dialog->windowTitle(), "Open");
    EXPECT_EQ(shownFilters(*dialog), QStringList{"Recorder File (*.rec)"});
    typeAndConfirm(*dialog, QStringLiteral("B.REC"));
    return true;
  }});
  clickOpenConvert();

  EXPECT_EQ(listed, (std::vector<std::string>{"B.REC", "a.rec", "c.Rec", "sub"}));
  EXPECT_EQ(ConvertDir, scratch());
  EXPECT_TRUE(fs::exists(scratch() / "CONVFILE.TXT"));
  EXPECT_EQ(readText(scratch() / "CONVFILE.TXT"),
            testing_support::referenceConvert(readText(scratch() / "B.REC")));
}

TEST_F(RealDialogs, SaveDialogAppendsTxtAndTheQuestionDecidesTheOverwrite) {
  testing_support::writeFile(scratch() / "A.REC", recorderFile(5));
  {
    FakeUser quick;  // answers over the real dialogs while it lives
    quick.will(choose(scratch() / "A.REC"));
    clickOpenConvert();
  }
  const std::string converted = readText(scratch() / "CONVFILE.TXT");
  testing_support::writeFile(scratch() / "day1.txt", "older\r\n");

  // The order matters: Cancel leaves day1.txt in place with its older text, so the question comes
  // up again in the second round, where OK replaces it.
  const std::pair<QMessageBox::StandardButton, std::string> answers[] = {
      {QMessageBox::Cancel, "older\r\n"}, {QMessageBox::Ok, converted}};
  for (const auto& [answer, expected] : answers) {
    // A new person for each round restarts the ten seconds, and its destructor checks that both
    // the dialog and the question came.
    RealUser person({
        [](QWidget* modal) {
          auto* dialog = qobject_cast<QFileDialog*>(modal);
          EXPECT_NE(dialog, nullptr);
          if (dialog == nullptr) return true;
          EXPECT_EQ(dialog->windowTitle(), "Save As");
          EXPECT_EQ(shownFilters(*dialog), (QStringList{"Text file", "All files"}));
          // Typed without an extension, yet the question names day1.txt: .txt is added before the
          // check for an existing file.
          typeAndConfirm(*dialog, QStringLiteral("day1"));
          return true;
        },
        [answer = answer](QWidget* modal) {
          auto* box = qobject_cast<QMessageBox*>(modal);
          EXPECT_NE(box, nullptr);
          if (box == nullptr) return true;
          EXPECT_EQ(box->windowTitle(), "Confirm");
          EXPECT_EQ(box->text(), "Overwrite day1.txt ?");
          EXPECT_EQ(box->icon(), QMessageBox::Question);
          QTest::mouseClick(box->button(answer), Qt::LeftButton);
          return true;
        },
    });
    clickSaveAs();
    EXPECT_EQ(readText(scratch() / "day1.txt"), expected);
  }
}

}  // namespace
}  // namespace window_testing
