// What the form's tests need of a platform beyond its neutral interface, to
// act as the desktop does and to watch the window: each platform the tests
// run on implements these (Qt's in tests/window/qt_driver.cpp, the fake's
// in tests/window/fake/).
#ifndef TESTS_WINDOW_FORM_PLATFORM_DRIVER_H_
#define TESTS_WINDOW_FORM_PLATFORM_DRIVER_H_

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "files/path_text.h"
#include "window/platform/forms.h"

class TForm1;

namespace window_testing::driver {

// Shows form and waits until it is on the screen.
void ShowForm(platform::TForm& form);

// Runs the work form left for its event loop (TForm::Post, AfterFirstPaint)
// as the loop would.
void RunPostedWork(platform::TForm& form);

// Handles whatever events are waiting, the platform's own included.
void ProcessEvents();

// Lets threads the platform started for itself end once idle, so that what
// they hold (Qt's pooled threads a wake-up descriptor each, for 30 s after
// their last task) does not count as the program's.
void EndIdleThreads();

// Closes the top-level windows still on the screen, and names each by its
// kind and caption.
std::vector<std::string> CloseWindowsLeftOpen();

// Calls a watcher for as long as the returned object lives.
using Watch = std::shared_ptr<void>;
// onChange gets each new position of bar, as it is set.
Watch WatchPosition(platform::TProgressBar& bar, std::function<void(int position)> onChange);
// onShown is called each time control is shown.
Watch WatchShown(platform::TControl& control, std::function<void()> onShown);

// One thing dragged from another program.
struct Dropped {
  enum class Kind { File, WebLink, Text, Picture };
  Kind kind;
  // The file's path (as text, files/path_text.h), the link's address or the text.
  std::string what;

  static Dropped file(const std::filesystem::path& path) {
    return {Kind::File, files::utf8Of(path)};
  }
  static Dropped webLink(std::string address) { return {Kind::WebLink, std::move(address)}; }
  static Dropped text(std::string text) { return {Kind::Text, std::move(text)}; }
  static Dropped picture() { return {Kind::Picture, {}}; }
};

// Whether a drop of this kind reaches a form at all. Where the system hands a
// window files alone (Win32's WM_DROPFILES), it refuses text, pictures and web
// links itself, showing that they cannot be dropped, before the window hears
// of them.
bool ReachesTheForm(Dropped::Kind kind);

// Drags items onto form and drops them there, over "OPEN / CONVERT", as a
// file manager does; true when the form took the drop. What the drop has the
// form do later is left for RunPostedWork().
bool Drop(TForm1& form, const std::vector<Dropped>& items);

}  // namespace window_testing::driver

#endif  // TESTS_WINDOW_FORM_PLATFORM_DRIVER_H_
