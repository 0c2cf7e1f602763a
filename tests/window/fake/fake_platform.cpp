// A platform with no screen, for the form's tests: forms and controls keep
// the state the form gives them, work posted to the event loop waits for the
// test to run it, long work runs at once on the calling thread, and every
// dialog and box is for the tests' FakeUser to answer (unanswered, it is
// closed by neither button). It implements the platform's neutral interface
// (window/platform/*.h) and the tests' driver (form/platform_driver.h), and
// so shows that the form and its tests need nothing else.
#include <algorithm>
#include <deque>
#include <exception>
#include <list>
#include <stop_token>
#include <utility>

#include "tests/window/form/platform_driver.h"
#include "window/Unit1.h"
#include "window/platform/application.h"
#include "window/platform/busy.h"
#include "window/platform/dialogs.h"

namespace platform {
namespace {

// Callbacks a test watches with, each for as long as its watch lives.
template <class... Arguments>
class Watchers {
 public:
  using Callback = std::function<void(Arguments...)>;

  window_testing::driver::Watch Add(Callback callback) {
    const auto added = callbacks_.insert(callbacks_.end(), std::move(callback));
    return std::shared_ptr<void>(nullptr, [this, added](void*) { callbacks_.erase(added); });
  }

  void Call(Arguments... arguments) const {
    for (const Callback& callback : callbacks_) callback(arguments...);
  }

 private:
  std::list<Callback> callbacks_;
};

// The forms that exist, for the windows a test leaves open.
std::vector<TForm*>& Forms() {
  static std::vector<TForm*> forms;
  return forms;
}

}  // namespace

struct TApplication::Native {};

struct TForm::Native {
  std::string caption;
  bool visible = false;
  // Work for the event loop, in the order it was posted.
  std::deque<std::function<void()>> posted;
  // Waiting for the first paint, which comes when the form is first shown.
  std::vector<std::function<void()>> afterFirstPaint;
  TDropFilesEvent onDropFiles;
  // While RunBusy runs: where closing the form asks the work to stop.
  std::stop_source* busy = nullptr;
  bool closeAsked = false;
};

struct TControl::Native {
  bool visible = true;
  std::string caption;
  int max = 100;
  int position = 0;
  Watchers<int> positionWatchers;
  Watchers<> shownWatchers;
};

struct TOpenDialog::Native {};

// ---------------------------------------------------------------------------

TApplication::TApplication(int& /*argc*/, char** /*argv*/) : native_(std::make_unique<Native>()) {
  Application = this;
}

TApplication::~TApplication() {
  forms_.clear();
  Application = nullptr;
}

void TApplication::Initialize() {}

int TApplication::Run() {
  if (mainForm_ != nullptr) mainForm_->Show();
  return 0;
}

Button ShowOnScreen(const MessageBoxRequest& /*request*/, BoxOwner /*owner*/) {
  return Button::None;
}

// ---------------------------------------------------------------------------

TForm::TForm(std::string_view /*StoredName*/) : native_(std::make_unique<Native>()) {
  Forms().push_back(this);
}

TForm::~TForm() {
  components_.clear();
  std::erase(Forms(), this);
}

void TForm::SetCaption(const std::string& Caption) { native_->caption = Caption; }

void TForm::Show() {
  native_->visible = true;
  for (auto& action : std::exchange(native_->afterFirstPaint, {})) Post(std::move(action));
}

void TForm::Hide() { native_->visible = false; }
bool TForm::Visible() const { return native_->visible; }

bool TForm::Close() {
  if (native_->busy != nullptr) {
    native_->closeAsked = true;
    native_->busy->request_stop();
    return false;
  }
  native_->visible = false;
  return true;
}

void TForm::Repaint() {}

void TForm::Post(std::function<void()> call) { native_->posted.push_back(std::move(call)); }

void TForm::AfterFirstPaint(std::function<void()> action) {
  if (native_->visible) {
    Application->HandleEvent(action);
  } else {
    native_->afterFirstPaint.push_back(std::move(action));
  }
}

void TForm::AcceptDroppedFiles(TDropFilesEvent OnDropFiles) {
  native_->onDropFiles = std::move(OnDropFiles);
}

void TForm::ApplyStoredLayout() {}
void TForm::SetMinimumClientSize(DesignedSize /*Size*/) {}

// ---------------------------------------------------------------------------

TControl::TControl(TForm& /*Owner*/, std::string_view /*Name*/)
    : native_(std::make_unique<Native>()) {}

TControl::~TControl() = default;

bool TControl::Visible() const { return native_->visible; }

void TControl::Show() {
  if (!std::exchange(native_->visible, true)) native_->shownWatchers.Call();
}

void TControl::Hide() { native_->visible = false; }
void TControl::SetFocus() {}

TButton::TButton(TForm& Owner, std::string_view Name) : TControl(Owner, Name) {}
void TButton::SetCaption(const std::string& Caption) { native().caption = Caption; }

void TButton::Click() {
  Application->HandleEvent([this] {
    if (OnClick) OnClick(this);
  });
}

TLabel::TLabel(TForm& Owner, std::string_view Name) : TControl(Owner, Name) {}
void TLabel::SetCaption(const std::string& Caption) { native().caption = Caption; }

TProgressBar::TProgressBar(TForm& Owner, std::string_view Name) : TControl(Owner, Name) {}
int TProgressBar::Max() const { return native().max; }
void TProgressBar::SetMax(int Max) { native().max = Max; }
int TProgressBar::Position() const { return native().position; }

void TProgressBar::SetPosition(int Position) {
  if (std::exchange(native().position, Position) != Position) {
    native().positionWatchers.Call(Position);
  }
}

// ---------------------------------------------------------------------------

TOpenDialog::TOpenDialog(TForm& /*Owner*/, FileDialogKind Kind)
    : kind_(Kind), native_(std::make_unique<Native>()) {}

TOpenDialog::~TOpenDialog() = default;

std::optional<std::filesystem::path> TOpenDialog::ShowOnScreen(const FileDialogRequest&) {
  return std::nullopt;
}

// ---------------------------------------------------------------------------

// The work runs here and now: what it shows is shown at once, and closing the
// form from what it shows stops it.
void RunBusy(TForm& form, const std::function<void(std::stop_token)>& work) {
  std::stop_source stop;
  TForm::Native& native = form.native();
  native.busy = &stop;
  std::exception_ptr error;
  try {
    work(stop.get_token());
  } catch (...) {
    error = std::current_exception();
  }
  native.busy = nullptr;
  if (std::exchange(native.closeAsked, false)) form.Post([&form] { form.Close(); });
  if (error) std::rethrow_exception(error);
}

void ShowFromWork(TForm& /*form*/, std::stop_token stop, const std::function<void()>& call) {
  call();
  StopIfClosed(stop);
}

}  // namespace platform

// ---------------------------------------------------------------------------

namespace window_testing::driver {

void ShowForm(platform::TForm& form) { form.Show(); }

void RunPostedWork(platform::TForm& form) {
  auto& posted = form.native().posted;
  while (!posted.empty()) {
    const std::function<void()> call = std::move(posted.front());
    posted.pop_front();
    platform::Application->HandleEvent(call);
  }
}

void ProcessEvents() {
  for (platform::TForm* form : platform::Forms()) RunPostedWork(*form);
}

// The fake starts no threads.
void EndIdleThreads() {}

std::vector<std::string> CloseWindowsLeftOpen() {
  std::vector<std::string> open;
  for (platform::TForm* form : platform::Forms()) {
    if (!form->Visible()) continue;
    open.push_back("form \"" + form->native().caption + "\"");
    form->Hide();
  }
  return open;
}

Watch WatchPosition(platform::TProgressBar& bar, std::function<void(int position)> onChange) {
  return bar.native().positionWatchers.Add(std::move(onChange));
}

Watch WatchShown(platform::TControl& control, std::function<void()> onShown) {
  return control.native().shownWatchers.Add(std::move(onShown));
}

bool ReachesTheForm(Dropped::Kind /*kind*/) { return true; }

// As the platforms pass a drop on: a path for each file, an empty one for a
// web link; text and pictures give nothing.
bool Drop(TForm1& form, const std::vector<Dropped>& items) {
  std::vector<std::filesystem::path> files;
  for (const auto& [kind, what] : items) {
    if (kind == Dropped::Kind::File) files.push_back(files::pathFromUtf8(what));
    if (kind == Dropped::Kind::WebLink) files.emplace_back();
  }
  const platform::TDropFilesEvent& onDropFiles = form.native().onDropFiles;
  bool taken = false;
  platform::Application->HandleEvent([&] { taken = onDropFiles && onDropFiles(files); });
  return taken;
}

}  // namespace window_testing::driver
