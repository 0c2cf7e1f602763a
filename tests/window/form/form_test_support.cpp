/*
 * Runs a TForm1 window through its commands with scripted answers in place of a person. A test
 * queues Answer functions on a FakeUser before it clicks; each modal request the command raises is
 * written down as text by describe(), then handed to the answer at the front of the queue. The
 * request texts a test expects are built in that same format, so a test compares plain strings.
 * The fixture gives the form a scratch folder as its current directory, and the process's own
 * directory is put back afterwards.
 */
#include "tests/window/form/form_test_support.h"

#include <stdexcept>
#include <type_traits>
#include <utility>
#include <variant>

#include "files/path_text.h"
#include "tests/support/reference_converter.h"
#include "window/platform/files.h"

namespace window_testing {
namespace {

using platform::Button;
using platform::FileDialogRequest;
using platform::MessageBoxRequest;
using platform::ModalAnswer;
using platform::ModalRequest;

std::string iconName(platform::BoxIcon icon) {
  switch (icon) {
    case platform::BoxIcon::None: return "no-icon";
    case platform::BoxIcon::Question: return "question";
    case platform::BoxIcon::Error: return "error";
  }
  // Reached for an icon the cases don't name, so the description still has a word in that place.
  return "?";
}

std::string buttonNames(const platform::BoxButtons& buttons) {
  std::string names;
  if (buttons.ok) names += "OK";
  // The plus sign depends on what is already there: both buttons give "OK+Cancel", cancel alone
  // gives "Cancel", and neither gives an empty string.
  if (buttons.cancel) names += names.empty() ? "Cancel" : "+Cancel";
  return names;
}

// The filter entries as the dialog lists them.
std::string shownFilters(const std::string& filter) {
  std::string shown;
  for (const platform::FilterEntry& entry : platform::FilterEntries(filter)) {
    if (!shown.empty()) shown += "; ";
    shown += entry.description;
  }
  return shown;
}

}  // namespace

// Expected texts are compared with this one character by character, so a change of format here has
// to be made in overwriteQuestion() and errorReport() too.
std::string describe(const ModalRequest& request) {
  if (const auto* box = std::get_if<MessageBoxRequest>(&request)) {
    return "box \"" + box->caption + "\" \"" + box->text + "\" " + iconName(box->icon) + " " +
           buttonNames(box->buttons);
  }
  // std::get throws if the request is neither a message box nor a file dialog, so a new kind of
  // request needs its own branch before this.
  const auto& files = std::get<FileDialogRequest>(request);
  std::string text = files.kind == platform::FileDialogKind::Open ? "open" : "save";
  text += " dialog \"" + shownFilters(files.filter) + "\"";
  if (!files.defaultExt.empty()) text += " ext=" + files.defaultExt;
  return text;
}

std::string overwriteQuestion(const std::string& name) {
  return "box \"Confirm\" \"Overwrite " + name + " ?\" question OK+Cancel";
}

std::string errorReport(const std::string& text) {
  return "box \"Convert Recorder Data (Vesk)\" \"" + text + "\" error OK";
}

Answer choose(const fs::path& file) {
  // The path is captured by value because the answer runs later, when the dialog opens. At a
  // message box it fails the test but still returns the same empty answer as cancel(), so the
  // command can go on.
  return [file](const ModalRequest& request) {
    if (!std::holds_alternative<FileDialogRequest>(request)) {
      ADD_FAILURE() << "expected a file dialog, got: " << describe(request);
      return ModalAnswer{};
    }
    return ModalAnswer{Button::None, file};
  };
}

Answer cancel() {
  return [](const ModalRequest&) { return ModalAnswer{}; };
}

Answer press(Button button) {
  return [button](const ModalRequest& request) {
    const auto* box = std::get_if<MessageBoxRequest>(&request);
    // A button other than Ok or Cancel counts as not shown, so press(Button::None) fails at every
    // box.
    const bool shown = box != nullptr && (button == Button::Ok       ? box->buttons.ok
                                          : button == Button::Cancel ? box->buttons.cancel
                                                                     : false);
    if (!shown) {
      ADD_FAILURE() << "no such button on: " << describe(request);
      return ModalAnswer{};
    }
    return ModalAnswer{button, {}};
  };
}

Answer then(std::function<void()> action, Answer answer) {
  // The action runs while the request is waiting for its answer. That lets a test change files
  // after the command has asked its question and before it learns the reply.
  return [action = std::move(action), answer = std::move(answer)](const ModalRequest& request) {
    action();
    return answer(request);
  };
}

// ---------------------------------------------------------------------------

FakeUser::FakeUser() : scope_([this](const ModalRequest& request) { return answer(request); }) {}

FakeUser::~FakeUser() {
  // Catches the box or dialog that should have appeared and did not.
  EXPECT_TRUE(answers_.empty()) << answers_.size() << " queued answers were never asked for";
}

FakeUser& FakeUser::will(Answer answer) {
  answers_.push_back(std::move(answer));
  return *this;
}

ModalAnswer FakeUser::answer(const ModalRequest& request) {
  // Recorded before the queue is looked at, so an unexpected request shows up in seen() as well.
  seen_.push_back(describe(request));
  if (answers_.empty()) {
    ADD_FAILURE() << "unexpected: " << seen_.back();
    return ModalAnswer{};
  }
  // Taken off the queue before it runs: an answer whose action queues more answers or raises
  // another request then finds the queue already moved on.
  const Answer next = std::move(answers_.front());
  answers_.pop_front();
  return next(request);
}

RepaintEveryBlock::RepaintEveryBlock()
    : previous_(std::exchange(TForm1::ProgressRepaintInterval, std::chrono::milliseconds(0))) {}

RepaintEveryBlock::~RepaintEveryBlock() { TForm1::ProgressRepaintInterval = previous_; }

// ---------------------------------------------------------------------------

WindowTest::WindowTest() : previousDirectory_(fs::current_path()) {
  fs::current_path(scratch_.path());
  ConvertDir.clear();
  form_ = std::make_unique<TForm1>();
  driver::ShowForm(*form_);
}

// This body runs before scratch_ is destroyed, so the process has left the scratch folder by then.
WindowTest::~WindowTest() { fs::current_path(previousDirectory_); }

void WindowTest::TearDown() {
  // The form goes first, so that what is still open afterwards is a leftover and fails the test by
  // name.
  form_.reset();
  for (const std::string& window : driver::CloseWindowsLeftOpen()) {
    ADD_FAILURE() << "left open: " << window;
  }
}

fs::path WindowTest::folder(const std::string& name) const {
  const fs::path path = scratch_.path() / files::pathFromUtf8(name);
  // A folder that already exists is no error, so asking for the same name twice gives the same
  // path and keeps its contents.
  fs::create_directories(path);
  return path;
}

fs::path WindowTest::recorderIn(const std::string& folderName, std::uint64_t records,
                                const std::string& name) const {
  const fs::path path = folder(folderName) / name;
  testing_support::writeFile(path, recorderFile(records));
  return path;
}

void WindowTest::clickOpenConvert() { form_->Button2->Click(); }
void WindowTest::clickSaveAs() { form_->Button1->Click(); }
void WindowTest::runPostedWork() { driver::RunPostedWork(*form_); }

bool WindowTest::isIdle() const {
  return form_->Button1->Visible() && form_->Button2->Visible() && !form_->TrackBar->Visible();
}

std::vector<std::string> WindowTest::namesIn(const fs::path& dir) const {
  return testing_support::listDir(dir);
}

void WindowTest::expectConvertedInItsFolder(const fs::path& recorder) const {
  EXPECT_EQ(currentDirectory(), recorder.parent_path());
  EXPECT_EQ(ConvertDir, recorder.parent_path());
  // The expected text is computed from the recorder file as it stands after the conversion, so a
  // change to that file itself would not be noticed here.
  EXPECT_EQ(readText(recorder.parent_path() / "CONVFILE.TXT"),
            testing_support::referenceConvert(readText(recorder)));
  // The list must match exactly: a temporary file left behind fails it, and so does a recorder
  // file not called A.REC.
  EXPECT_EQ(namesIn(recorder.parent_path()), (std::vector<std::string>{"A.REC", "CONVFILE.TXT"}));
  EXPECT_TRUE(isIdle());
}

TypicalUseFolders::TypicalUseFolders()
    : previousDirectory(fs::current_path()), recorder(scratch / "LOG" / "A.REC") {
  fs::current_path(scratch.path());
  fs::create_directories(recorder.parent_path());
  fs::create_directories(scratch / "OUT");
  testing_support::writeFile(recorder, recorderFile(500));
}

TypicalUseFolders::~TypicalUseFolders() { fs::current_path(previousDirectory); }

fs::path currentDirectory() { return fs::current_path(); }
std::string readText(const fs::path& path) { return testing_support::readFile(path); }

// ---------------------------------------------------------------------------

bool openFilesCanBeShrunk(const fs::path& path) {
  const platform::TFileStream held(path, platform::fmOpenRead);
  std::error_code refused;
  // Resizing to the present size leaves the contents alone, a 500-byte file staying at 500, and
  // still shows whether the system refuses while held has the file open.
  fs::resize_file(path, fs::file_size(path), refused);
  return !refused;
}

std::vector<FileKind> withFilesThatAreNotRegular(std::vector<FileKind> kinds) {
  for (FileKind& kind : filesThatAreNotRegular()) kinds.push_back(std::move(kind));
  return kinds;
}

void openPlatformsOwnDescriptors(TForm1& form) {
  FakeUser warmUp;
  // One cancel for each of the two dialogs below. Using a separate user keeps them out of the
  // requests the fixture's own user has seen.
  warmUp.will(cancel()).will(cancel());
  form.OpenDialog1->Execute();
  form.SaveDialog1->Execute();
  form.TrackBar->Show();
  form.Repaint();
  // Hidden again because isIdle() is false while the track bar shows.
  form.TrackBar->Hide();
  // The threads the dialogs started for themselves come and go; none is counted.
  driver::EndIdleThreads();
}

}  // namespace window_testing
