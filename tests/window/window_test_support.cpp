#include "tests/window/window_test_support.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QPushButton>
#include <QTest>
#include <csignal>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "tests/support/reference_converter.h"
#include "window/platform/files.h"

namespace window_testing {
namespace {

std::string iconName(QMessageBox::Icon icon) {
  switch (icon) {
    case QMessageBox::NoIcon: return "no-icon";
    case QMessageBox::Information: return "information";
    case QMessageBox::Warning: return "warning";
    case QMessageBox::Critical: return "error";
    case QMessageBox::Question: return "question";
  }
  return "?";
}

std::string buttonNames(const QMessageBox& box) {
  static const std::pair<QMessageBox::StandardButton, const char*> kNames[] = {
      {QMessageBox::Ok, "OK"},   {QMessageBox::Cancel, "Cancel"}, {QMessageBox::Yes, "Yes"},
      {QMessageBox::No, "No"},   {QMessageBox::Abort, "Abort"},   {QMessageBox::Retry, "Retry"},
      {QMessageBox::Ignore, "Ignore"}, {QMessageBox::Close, "Close"}, {QMessageBox::Help, "Help"}};
  std::string names;
  for (const auto& [button, name] : kNames) {
    if (!box.standardButtons().testFlag(button)) continue;
    if (!names.empty()) names += '+';
    names += name;
  }
  return names;
}

// The filter entries as the dialog lists them.
std::string shownFilters(const QFileDialog& dialog) {
  QStringList entries;
  if (const auto* combo = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))) {
    for (int i = 0; i < combo->count(); ++i) entries << combo->itemText(i);
  }
  return entries.join(QStringLiteral("; ")).toStdString();
}

QFileDialog* fileDialog(QDialog& dialog) {
  auto* files = qobject_cast<QFileDialog*>(&dialog);
  if (files == nullptr) ADD_FAILURE() << "expected a file dialog, got: " << describe(dialog);
  return files;
}

}  // namespace

std::string describe(QDialog& dialog) {
  if (auto* box = qobject_cast<QMessageBox*>(&dialog)) {
    return "box \"" + box->windowTitle().toStdString() + "\" \"" + box->text().toStdString() +
           "\" " + iconName(box->icon()) + " " + buttonNames(*box);
  }
  if (auto* files = qobject_cast<QFileDialog*>(&dialog)) {
    std::string text = files->acceptMode() == QFileDialog::AcceptOpen ? "open" : "save";
    text += " dialog \"" + shownFilters(*files) + "\"";
    if (!files->defaultSuffix().isEmpty()) text += " ext=" + files->defaultSuffix().toStdString();
    return text;
  }
  return "dialog \"" + dialog.windowTitle().toStdString() + "\"";
}

std::string overwriteQuestion(const std::string& name) {
  return "box \"Confirm\" \"Overwrite " + name + " ?\" question OK+Cancel";
}

std::string errorReport(const std::string& text) {
  return "box \"Convert Recorder Data (Vesk)\" \"" + text + "\" error OK";
}

Answer choose(const QString& file) {
  return [file](QDialog& dialog) {
    QFileDialog* files = fileDialog(dialog);
    if (files == nullptr) return static_cast<int>(QDialog::Rejected);
    files->selectFile(file);
    dialog.accept();
    return dialog.result();
  };
}

Answer choose(const fs::path& file) { return choose(qstr(file)); }

Answer chooseDirectory(const fs::path& directory) {
  return [directory](QDialog& dialog) {
    QFileDialog* files = fileDialog(dialog);
    if (files == nullptr) return static_cast<int>(QDialog::Rejected);
    files->selectFile(qstr(directory));
    return static_cast<int>(QDialog::Accepted);
  };
}

Answer cancel() {
  return [](QDialog& dialog) {
    dialog.reject();
    return dialog.result();
  };
}

Answer press(QMessageBox::StandardButton button) {
  return [button](QDialog& dialog) {
    auto* box = qobject_cast<QMessageBox*>(&dialog);
    QAbstractButton* pressed = box != nullptr ? box->button(button) : nullptr;
    if (pressed == nullptr) {
      ADD_FAILURE() << "no button " << button << " on: " << describe(dialog);
      dialog.reject();
      return dialog.result();
    }
    pressed->click();
    return dialog.result();
  };
}

Answer then(std::function<void()> action, Answer answer) {
  return [action = std::move(action), answer = std::move(answer)](QDialog& dialog) {
    action();
    return answer(dialog);
  };
}

// ---------------------------------------------------------------------------

FakeUser::FakeUser() : scope_([this](QDialog& dialog) { return answer(dialog); }) {}

FakeUser::~FakeUser() {
  EXPECT_TRUE(answers_.empty()) << answers_.size() << " queued answers were never asked for";
}

FakeUser& FakeUser::will(Answer answer) {
  answers_.push_back(std::move(answer));
  return *this;
}

int FakeUser::answer(QDialog& dialog) {
  seen_.push_back(describe(dialog));
  if (answers_.empty()) {
    ADD_FAILURE() << "unexpected: " << seen_.back();
    dialog.reject();
    return dialog.result();
  }
  const Answer next = std::move(answers_.front());
  answers_.pop_front();
  return next(dialog);
}

RepaintEveryBlock::RepaintEveryBlock()
    : previous_(std::exchange(TForm1::ProgressRepaintInterval, std::chrono::milliseconds(0))) {}

RepaintEveryBlock::~RepaintEveryBlock() { TForm1::ProgressRepaintInterval = previous_; }

EventWatcher::EventWatcher(QObject* target, QEvent::Type type, std::function<void()> onEvent)
    : target_(target), type_(type), onEvent_(std::move(onEvent)) {
  target_->installEventFilter(this);
}

EventWatcher::~EventWatcher() { target_->removeEventFilter(this); }

bool EventWatcher::eventFilter(QObject* watched, QEvent* event) {
  if (watched == target_ && event->type() == type_) onEvent_();
  return false;
}

// ---------------------------------------------------------------------------

WindowTest::WindowTest() : previousDirectory_(fs::current_path()) {
  fs::current_path(scratch_.path());
  ConvertDir.clear();
  form_ = std::make_unique<TForm1>();
  form_->show();
  if (!QTest::qWaitForWindowExposed(form_.get())) ADD_FAILURE() << "the window was not shown";
}

WindowTest::~WindowTest() { fs::current_path(previousDirectory_); }

void WindowTest::TearDown() {
  form_.reset();
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window->isVisible()) {
      ADD_FAILURE() << "left open: " << window->metaObject()->className() << " \""
                    << window->windowTitle().toStdString() << "\"";
      window->close();
    }
  }
}

fs::path WindowTest::folder(const std::string& name) const {
  const fs::path path = scratch_.path() / name;
  fs::create_directories(path);
  return path;
}

fs::path WindowTest::recorderIn(const std::string& folderName, std::uint64_t records,
                                const std::string& name) const {
  const fs::path path = folder(folderName) / name;
  testing_support::writeFile(path, recorderFile(records));
  return path;
}

void WindowTest::clickOpenConvert() { QTest::mouseClick(form_->Button2, Qt::LeftButton); }
void WindowTest::clickSaveAs() { QTest::mouseClick(form_->Button1, Qt::LeftButton); }

bool WindowTest::isIdle() const {
  return form_->Button1->isVisible() && form_->Button2->isVisible() &&
         !form_->TrackBar->isVisible();
}

std::vector<std::string> WindowTest::namesIn(const fs::path& dir) const {
  return testing_support::listDir(dir);
}

void WindowTest::expectConvertedInItsFolder(const fs::path& recorder) const {
  EXPECT_EQ(currentDirectory(), recorder.parent_path());
  EXPECT_EQ(ConvertDir, qstr(recorder.parent_path()));
  EXPECT_EQ(readText(recorder.parent_path() / "CONVFILE.TXT"),
            testing_support::referenceConvert(readText(recorder)));
  EXPECT_EQ(namesIn(recorder.parent_path()), (std::vector<std::string>{"A.REC", "CONVFILE.TXT"}));
  EXPECT_TRUE(isIdle());
}

fs::path currentDirectory() { return fs::current_path(); }
QString qstr(const fs::path& path) { return platform::FromPath(path); }
std::string readText(const fs::path& path) { return testing_support::readFile(path); }

// ---------------------------------------------------------------------------

ResourceLimit::ResourceLimit(int resource, std::uint64_t softLimit) : resource_(resource) {
  rlimit limit{};
  if (::getrlimit(resource_, &limit) != 0) throw std::system_error(errno, std::generic_category());
  previous_ = limit.rlim_cur;
  limit.rlim_cur = softLimit;
  if (::setrlimit(resource_, &limit) != 0) throw std::system_error(errno, std::generic_category());
}

ResourceLimit::~ResourceLimit() {
  rlimit limit{};
  ::getrlimit(resource_, &limit);
  limit.rlim_cur = previous_;
  ::setrlimit(resource_, &limit);
}

void makeFifo(const fs::path& path) {
  if (::mkfifo(path.c_str(), 0644) != 0) throw std::system_error(errno, std::generic_category());
}

int descriptorsOpenOn(const fs::path& path) {
  int count = 0;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd", ignored)) {
    if (fs::read_symlink(entry.path(), ignored) == path) ++count;
  }
  return count;
}

void ignoreFileSizeSignal() { std::signal(SIGXFSZ, SIG_IGN); }

}  // namespace window_testing
