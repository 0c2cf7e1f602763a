// The application object: what the program's entry function and its one
// window need from the windowing system.
#ifndef WINDOW_PLATFORM_APPLICATION_H_
#define WINDOW_PLATFORM_APPLICATION_H_

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "window/platform/exception.h"
#include "window/platform/forms.h"
#include "window/platform/modal.h"

namespace platform {

// Flags of Application->MessageBox: the buttons shown.
inline constexpr int kMessageBoxOk = 0;
inline constexpr int kMessageBoxOkCancel = 1;
// Results of Application->MessageBox: the button pressed.
inline constexpr int kMessageBoxResultOk = 1;
inline constexpr int kMessageBoxResultCancel = 2;

// Thrown by TApplication's constructor where the windowing system cannot be
// reached (no display): what() says why in a few words, for one line on
// standard error.
class NoWindowSystem : public Exception {
 public:
  using Exception::Exception;
};

// The one application object, reached through Application while it exists.
//
// The command line is the program's own: the platform is started with the
// program's name alone and takes none of its own options from it; it may
// still read its environment. Nothing is kept between runs: no settings file
// is read or written, the platform's own included.
class TApplication {
 public:
  // argv[0] is the program's name; the rest of argv is not looked at.
  // Throws NoWindowSystem where there is no display to show the window on.
  TApplication(int& argc, char** argv);
  ~TApplication();
  TApplication(const TApplication&) = delete;
  TApplication& operator=(const TApplication&) = delete;

  // Takes the program's icon and version record from its resources, when it
  // has them.
  void Initialize();

  // The application's name: the caption of ShowException's report. (The
  // desktop lists the window under its own caption.)
  std::string Title;

  // Creates a form, which the application owns; the first one created is
  // the main form.
  template <class Form>
  void CreateForm(Form*& reference) {
    auto form = std::make_unique<Form>();
    reference = form.get();
    if (mainForm_ == nullptr) mainForm_ = form.get();
    forms_.push_back(std::move(form));
  }
  TForm* MainForm() const { return mainForm_; }

  // Shows the main form centred on the desktop and processes events until
  // it is closed.
  int Run();

  // A modal box over the application: text under caption, with the buttons
  // of flags and no icon; returns the button pressed.
  int MessageBox(const std::string& Text, const std::string& Caption, int Flags);

  // The default error report: the error's message, with a full stop added
  // unless it is empty or ends in a character that sorts up to ".", under
  // the Title, with the error icon and an OK button.
  void ShowException(const std::exception& error);

  // Runs an event handler; an error it lets out is reported by
  // ShowException, as for every event of the application. A handler that
  // stopped because its window was closed meanwhile (Closing) ends without a
  // report: the window closes next.
  void HandleEvent(const std::function<void()>& handler);

 private:
  struct Native;
  std::unique_ptr<Native> native_;
  std::vector<std::unique_ptr<TForm>> forms_;
  TForm* mainForm_ = nullptr;
};

extern TApplication* Application;

// The text of ShowException's report for this message.
std::string ExceptionReportText(const std::string& message);

// Whom a box is shown over: the window the user is at, or failing that the
// application's main form; or that window alone, none when there is none.
enum class BoxOwner { ActiveWindowOrMainForm, ActiveWindow };

// Each platform shows a box on the screen itself, over owner (centred on the
// screen without one), wide enough for the window manager to show its
// caption whole; returns the button pressed.
Button ShowOnScreen(const MessageBoxRequest& request, BoxOwner owner);

}  // namespace platform

#endif  // WINDOW_PLATFORM_APPLICATION_H_
