// The form's tests on Win32: the real window, under Wine or on Windows. The
// event loop is run here, as the application's loop runs it; drops arrive as
// the system delivers them, as WM_DROPFILES with the files' names.
#include "tests/window/win32/win32_test_support.h"
#include "window/platform/win32/win32.h"  // <windows.h> first

#include <commctrl.h>

#include <chrono>
#include <utility>

#include "tests/window/form/platform_driver.h"

namespace window_testing::driver {
namespace {

using platform::win32::WindowOf;

// Runs the messages waiting for window (every window of the thread for
// none) in the range first..last, as the loop does.
void DispatchWaiting(HWND window, UINT first, UINT last) {
  MSG message{};
  while (PeekMessageW(&message, window, first, last, PM_REMOVE)) {
    platform::win32::DispatchAsTheLoopDoes(message);
  }
}

// Watches a control's window through a subclass for as long as the watch
// lives: onMessage sees each message after the control has handled it.
using OnMessage = std::function<void(UINT message, WPARAM wParam, LPARAM lParam, LRESULT result)>;

struct Watcher {
  HWND window;
  OnMessage onMessage;
};

LRESULT CALLBACK Watching(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                          DWORD_PTR watcher) {
  const LRESULT result = DefSubclassProc(window, message, wParam, lParam);
  reinterpret_cast<Watcher*>(watcher)->onMessage(message, wParam, lParam, result);
  return result;
}

Watch Subclass(HWND window, OnMessage onMessage) {
  auto* watcher = new Watcher{window, std::move(onMessage)};
  SetWindowSubclass(window, Watching, reinterpret_cast<UINT_PTR>(watcher),
                    reinterpret_cast<DWORD_PTR>(watcher));
  return std::shared_ptr<void>(watcher, [](void* data) {
    auto* watcher = static_cast<Watcher*>(data);
    RemoveWindowSubclass(watcher->window, Watching, reinterpret_cast<UINT_PTR>(watcher));
    delete watcher;
  });
}

}  // namespace

void ShowForm(platform::TForm& form) {
  form.Show();
  UpdateWindow(WindowOf(form));
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!platform::win32::HasBeenPainted(form) && std::chrono::steady_clock::now() < until) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    DispatchWaiting(nullptr, 0, 0);
  }
  if (!platform::win32::HasBeenPainted(form)) ADD_FAILURE() << "the window was not shown";
}

void RunPostedWork(platform::TForm& form) {
  DispatchWaiting(WindowOf(form), platform::win32::kPostedCallMessage,
                  platform::win32::kPostedCallMessage);
}

void ProcessEvents() { DispatchWaiting(nullptr, 0, 0); }

// The tests on Windows count no handles (see form_test_support_windows.cpp).
void EndIdleThreads() {}

std::vector<std::string> CloseWindowsLeftOpen() {
  std::vector<std::string> named;
  for (HWND window : ShownWindowsOfThisThread()) {
    named.push_back((platform::win32::FormOf(window) != nullptr ? "form" : ClassOf(window)) +
                    " \"" + TextOf(window) + "\"");
    SendMessageW(window, WM_CLOSE, 0, 0);
  }
  return named;
}

Watch WatchPosition(platform::TProgressBar& bar, std::function<void(int position)> onChange) {
  HWND window = WindowOf(bar);
  // PBM_SETPOS answers the position it replaced.
  return Subclass(window, [window, onChange = std::move(onChange)](UINT message, WPARAM wParam,
                                                                   LPARAM, LRESULT previous) {
    if (message == PBM_SETPOS && static_cast<LRESULT>(wParam) != previous) {
      onChange(static_cast<int>(SendMessageW(window, PBM_GETPOS, 0, 0)));
    }
  });
}

// After the control has been shown: the change of its place that shows it.
Watch WatchShown(platform::TControl& control, std::function<void()> onShown) {
  return Subclass(WindowOf(control),
                  [onShown = std::move(onShown)](UINT message, WPARAM, LPARAM lParam, LRESULT) {
                    if (message == WM_WINDOWPOSCHANGED &&
                        (reinterpret_cast<const WINDOWPOS*>(lParam)->flags & SWP_SHOWWINDOW) != 0) {
                      onShown();
                    }
                  });
}

bool ReachesTheForm(Dropped::Kind kind) { return kind == Dropped::Kind::File; }

// What the system sends when files are dropped, over "OPEN / CONVERT": the
// drop's handle with each file's name.
bool Drop(TForm1& form, const std::vector<Dropped>& items) {
  std::vector<std::filesystem::path> files;
  for (const Dropped& item : items) {
    if (!ReachesTheForm(item.kind)) {
      ADD_FAILURE() << "the system hands a window files alone";
      return false;
    }
    files.push_back(files::pathFromUtf8(item.what));
  }
  HWND window = WindowOf(form);
  RECT button{};
  GetWindowRect(WindowOf(*form.Button2), &button);
  POINT at{(button.left + button.right) / 2, (button.top + button.bottom) / 2};
  ScreenToClient(window, &at);
  return SendMessageW(window, WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop(files, at)), 0) != 0;
}

}  // namespace window_testing::driver
