// The file dialogs on a real X server (CTest runs these under xvfb-run): keys
// and clicks go through the X server with xdotool, as a person's do, so Qt's
// popup windows and their pointer grabs behave as on a desktop. However a
// dialog is closed, nothing of the program but its window may stay on the
// screen, and one click on a button must reach the button.
#include <QAbstractItemView>
#include <QApplication>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <deque>

#include "tests/window/window_test_support.h"

namespace window_testing {
namespace {

// How long the screen may take to be ready for a step before the test
// fails: a safety net, far beyond what any step takes on a machine however busy.
constexpr int kSafetyNetMs = 60'000;

// Sends keys or pointer actions through the X server.
void xdotool(const QStringList& arguments) {
  ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), arguments), 0)
      << "xdotool " << arguments.join(' ').toStdString();
}

QPoint onScreen(const QWidget& widget, QPoint local) { return widget.mapToGlobal(local); }

void clickAt(QPoint point, int clicks = 1) {
  xdotool({"mousemove", QString::number(point.x()), QString::number(point.y()), "click", "--repeat",
           QString::number(clicks), "--delay", "80", "1"});
}

QFileDialog* openFileDialog() {
  return qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
}

// The view the dialog lists its folder in (list or details, as last left).
QAbstractItemView* folderView(QFileDialog& dialog) {
  for (auto* view : dialog.findChildren<QAbstractItemView*>()) {
    const QString name = view->objectName();
    if ((name == "listView" || name == "treeView") && view->isVisible()) return view;
  }
  return nullptr;
}

QModelIndex listedEntry(QFileDialog& dialog, const QString& name) {
  QAbstractItemView* view = folderView(dialog);
  if (view == nullptr) return {};
  const QModelIndex root = view->rootIndex();
  for (int row = 0; row < view->model()->rowCount(root); ++row) {
    const QModelIndex entry = view->model()->index(row, 0, root);
    if (entry.data().toString() == name) return entry;
  }
  return {};
}

bool completionListShown() {
  const QWidget* popup = QApplication::activePopupWidget();
  return popup != nullptr && popup->isVisible();
}

// One thing the person does when the screen is ready for it.
struct Step {
  std::function<bool()> ready;
  std::function<void()> act;
};

// Takes the steps in order while the program waits in its dialogs, from a
// timer inside their event loops.
class Person {
 public:
  explicit Person(std::vector<Step> steps) : steps_(steps.begin(), steps.end()) {
    timer_.callOnTimeout([this] { poll(); });
    timer_.start(20);
    clock_.start();
  }
  ~Person() { EXPECT_TRUE(steps_.empty()) << steps_.size() << " steps were never taken"; }

 private:
  void poll() {
    if (steps_.empty()) return;
    if (clock_.elapsed() > kSafetyNetMs) {
      ADD_FAILURE() << "gave up with " << steps_.size() << " steps left";
      steps_.clear();
      if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
        dialog->reject();
      return;
    }
    if (!steps_.front().ready()) return;
    const Step step = std::move(steps_.front());
    steps_.pop_front();
    step.act();
  }

  std::deque<Step> steps_;
  QTimer timer_;
  QElapsedTimer clock_;
};

// What is typed, listed and expected in one of the dialogs.
struct DialogUse {
  // An entry the dialog lists in its folder.
  QString listed;
  // A name typed whose completion list shows one entry.
  QString typed;
  // A path typed in full, relative to the scratch folder.
  QString fullPath;
};

// The dialog is there, active, and has listed its folder.
Step dialogListing(const QString& name) {
  return {[name] {
            QFileDialog* dialog = openFileDialog();
            return dialog != nullptr && QApplication::activeWindow() == dialog &&
                   listedEntry(*dialog, name).isValid();
          },
          [] {}};
}

Step type(const QString& text) {
  return {[] { return true; }, [text] { xdotool({"type", "--delay", "30", text}); }};
}

Step whenCompletionShown(const QString& key) {
  return {completionListShown, [key] { xdotool({"key", key}); }};
}

Step whenCompletionGone(std::function<void()> act) {
  return {[] { return !completionListShown(); }, std::move(act)};
}

void pressKey(const QString& key) { xdotool({"key", key}); }

void clickCancel() {
  QFileDialog* dialog = openFileDialog();
  if (dialog == nullptr) return;
  auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
  QPushButton* cancel = buttons->button(QDialogButtonBox::Cancel);
  clickAt(onScreen(*cancel, cancel->rect().center()));
}

struct WayOfClosing {
  const char* name;
  std::function<std::vector<Step>(const DialogUse& use, const fs::path& scratch)> steps;
  friend void PrintTo(const WayOfClosing& way, std::ostream* out) { *out << way.name; }
};

const WayOfClosing kWays[] = {
    {"typed_name_completed_to_one_entry",
     [](const DialogUse& use, const fs::path&) {
       return std::vector<Step>{dialogListing(use.listed), type(use.typed),
                                whenCompletionShown("Return")};
     }},
    {"full_path_typed",
     [](const DialogUse& use, const fs::path& scratch) {
       return std::vector<Step>{dialogListing(use.listed), type(qstr(scratch) + '/' + use.fullPath),
                                whenCompletionShown("Return")};
     }},
    {"double_click_in_the_list",
     [](const DialogUse& use, const fs::path&) {
       return std::vector<Step>{
           dialogListing(use.listed),
           {[] { return true; },
            [listed = use.listed] {
              QFileDialog* dialog = openFileDialog();
              QAbstractItemView* view = folderView(*dialog);
              const QRect entry = view->visualRect(listedEntry(*dialog, listed));
              clickAt(onScreen(*view->viewport(), entry.center()), 2);
            }},
       };
     }},
    // A click beside the completion list only closes the list: a second one
    // reaches Cancel, as in any Qt program.
    {"cancel",
     [](const DialogUse& use, const fs::path&) {
       return std::vector<Step>{dialogListing(use.listed),
                                type(use.typed),
                                {completionListShown, clickCancel},
                                whenCompletionGone(clickCancel)};
     }},
    // The first Escape closes the completion list, the second the dialog.
    {"escape",
     [](const DialogUse& use, const fs::path&) {
       return std::vector<Step>{dialogListing(use.listed), type(use.typed),
                                whenCompletionShown("Escape"),
                                whenCompletionGone([] { pressKey("Escape"); })};
     }},
};

struct DialogKind {
  const char* name;
  bool save;
  DialogUse use;
  friend void PrintTo(const DialogKind& kind, std::ostream* out) { *out << kind.name; }
};

// Both dialogs start in LOG, which holds A.REC, its CONVFILE.TXT and an
// earlier day1.txt (the save dialog lists the text files).
const DialogKind kDialogs[] = {
    {"open", false, {"A.REC", "A.REC", "LOG/A.REC"}},
    {"save", true, {"day1.txt", "day", "LOG/day1.txt"}},
};

class DialogOnX11 : public WindowTest,
                    public ::testing::WithParamInterface<std::tuple<DialogKind, WayOfClosing>> {
 protected:
  void SetUp() override {
    if (qgetenv("DISPLAY").isEmpty() || QGuiApplication::platformName() != "xcb") {
      GTEST_FAIL() << "needs an X server (CTest runs this under xvfb-run)";
    }
    // A conversion first: SAVE AS... then finds a converted file.
    const fs::path recorder = recorderIn("LOG", 20);
    testing_support::writeFile(recorder.parent_path() / "day1.txt", "older\r\n");
    {
      FakeUser quick;  // answers over the real dialogs while it lives
      quick.will(choose(recorder));
      clickOpenConvert();
    }
    ASSERT_TRUE(fs::exists(recorder.parent_path() / "CONVFILE.TXT"));
    widgetOf(form()).activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&widgetOf(form())));
  }

  // Clicks the button through the X server; true when its dialog opened.
  bool clickOpensSaveDialog() {
    bool opened = false;
    const Person person({{[] { return openFileDialog() != nullptr; },
                          [&opened] {
                            QFileDialog* dialog = openFileDialog();
                            opened = dialog->acceptMode() == QFileDialog::AcceptSave;
                            dialog->reject();
                          }}});
    QPushButton& button = widgetOf(form().Button1);
    clickAt(onScreen(button, button.rect().center()));
    return QTest::qWaitFor([&opened] { return opened; }, kSafetyNetMs);
  }

  // Windows of the program shown on the screen besides its own.
  std::vector<std::string> otherVisibleWindows() {
    QTest::qWait(100);  // what the X server still has to say
    std::vector<std::string> shown;
    for (QWidget* window : QApplication::topLevelWidgets()) {
      if (window != &widgetOf(form()) && window->isVisible()) {
        shown.push_back(window->metaObject()->className());
      }
    }
    return shown;
  }

  // The file dialogs run modally for real; the overwrite question, which a
  // chosen day1.txt brings, is answered with OK unseen.
  const OnScreen onScreen_;
  const platform::qt::DialogAnswererScope realDialogs_{[](QDialog& dialog) {
    if (qobject_cast<QMessageBox*>(&dialog) == nullptr) return dialog.exec();
    EXPECT_EQ(describe(dialog), overwriteQuestion("day1.txt"));
    return static_cast<int>(QMessageBox::Ok);
  }};
};

INSTANTIATE_TEST_SUITE_P(DialogsAndWays, DialogOnX11,
                         ::testing::Combine(::testing::ValuesIn(kDialogs),
                                            ::testing::ValuesIn(kWays)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  std::get<1>(info.param).name;
                         });

TEST_P(DialogOnX11, LeavesOnlyTheWindowAndTheNextClickReachesItsButton) {
  const auto& [dialog, way] = GetParam();
  {
    const Person person(way.steps(dialog.use, scratch()));
    if (dialog.save) {
      clickSaveAs();
    } else {
      clickOpenConvert();
    }
  }
  EXPECT_TRUE(otherVisibleWindows().empty())
      << "still on the screen: " << testing::PrintToString(otherVisibleWindows());
  EXPECT_TRUE(clickOpensSaveDialog());
  EXPECT_TRUE(isIdle());
}

}  // namespace
}  // namespace window_testing
