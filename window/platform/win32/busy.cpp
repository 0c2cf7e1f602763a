// Long work on Win32: a thread of its own, and a message loop here meanwhile
// that dispatches everything but the user's input, which it discards.
// <windows.h> first, which the system's other headers need.
#include "window/platform/win32/win32.h"

#include "window/platform/busy.h"

#include <shellapi.h>

#include <exception>
#include <system_error>
#include <thread>

namespace platform {
namespace {

// What a person does to the program's windows with the mouse or the keyboard
// in their client areas, or by dropping files on them. The frame's buttons
// and the system keys (Alt+F4, Alt+Space) stay with the system: moving,
// minimising and closing the window are still the user's, as a window
// manager's are.
bool IsUserInput(UINT message) {
  return (message >= WM_KEYFIRST && message <= WM_KEYLAST && message != WM_SYSKEYDOWN &&
          message != WM_SYSKEYUP && message != WM_SYSCHAR && message != WM_SYSDEADCHAR) ||
         (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) || message == WM_DROPFILES ||
         (message >= WM_IME_STARTCOMPOSITION && message <= WM_IME_KEYLAST) ||
         (message >= WM_IME_SETCONTEXT && message <= WM_IME_KEYUP) || message == WM_TOUCH;
}

void Discard(const MSG& message) {
  // A drop's files are the receiver's to free.
  if (message.message == WM_DROPFILES) DragFinish(reinterpret_cast<HDROP>(message.wParam));
}

// Dispatches what waits, discarding input; a request to quit is kept for the
// loop that runs the program.
void DispatchWaitingMessages(bool& quit, int& quitCode) {
  MSG message{};
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      quit = true;
      quitCode = static_cast<int>(message.wParam);
    } else if (IsUserInput(message.message)) {
      Discard(message);
    } else {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
}

// Input already waiting when the work ends is as old as the work: it goes too.
void DiscardWaitingInput() {
  MSG message{};
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE | PM_QS_INPUT)) Discard(message);
  while (PeekMessageW(&message, nullptr, WM_DROPFILES, WM_DROPFILES, PM_REMOVE)) Discard(message);
}

// The cursor shown over the form now, not only at the mouse's next move.
void RefreshCursor() {
  POINT at{};
  GetCursorPos(&at);
  HWND under = WindowFromPoint(at);
  if (win32::FormOf(under) == nullptr) return;
  const auto hit = static_cast<WORD>(SendMessageW(under, WM_NCHITTEST, 0, MAKELPARAM(at.x, at.y)));
  SendMessageW(under, WM_SETCURSOR, reinterpret_cast<WPARAM>(under), MAKELPARAM(hit, WM_MOUSEMOVE));
}

struct EventHandle {
  EventHandle() : handle(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    if (handle == nullptr)
      throw std::system_error(static_cast<int>(GetLastError()), std::system_category());
  }
  ~EventHandle() { CloseHandle(handle); }
  EventHandle(const EventHandle&) = delete;
  EventHandle& operator=(const EventHandle&) = delete;
  HANDLE handle;
};

// The form's state while the work runs: busy (closing it asks the work to
// stop, the cursor is the busy one), and back as it was afterwards.
class BusyState {
 public:
  explicit BusyState(TForm& form) : form_(form) {
    win32::BusyWorkOf(form_) = &work_;
    RefreshCursor();
  }
  ~BusyState() {
    win32::BusyWorkOf(form_) = nullptr;
    RefreshCursor();
  }
  BusyState(const BusyState&) = delete;
  BusyState& operator=(const BusyState&) = delete;

  win32::BusyWork& work() { return work_; }

 private:
  TForm& form_;
  win32::BusyWork work_;
};

}  // namespace

void RunBusy(TForm& form, const std::function<void(std::stop_token)>& work) {
  std::exception_ptr error;
  bool closeAsked = false;
  bool quit = false;
  int quitCode = 0;
  {
    BusyState busy(form);
    const EventHandle done;
    std::thread worker([&] {
      try {
        work(busy.work().stop.get_token());
      } catch (...) {
        error = std::current_exception();
      }
      SetEvent(done.handle);
    });
    while (MsgWaitForMultipleObjectsEx(1, &done.handle, INFINITE, QS_ALLINPUT,
                                       MWMO_INPUTAVAILABLE) != WAIT_OBJECT_0) {
      DispatchWaitingMessages(quit, quitCode);
    }
    worker.join();
    DiscardWaitingInput();
    closeAsked = busy.work().closeAsked;
  }
  if (quit) PostQuitMessage(quitCode);
  if (closeAsked) form.Post([&form] { form.Close(); });
  if (error) std::rethrow_exception(error);
}

// Sent, so that it runs on the form's thread while the work waits; the form's
// thread runs sent messages whenever it looks for messages, also in the
// system's own loops (a window being moved).
void ShowFromWork(TForm& form, std::stop_token stop, const std::function<void()>& call) {
  std::exception_ptr error;
  const std::function<void()> guarded = [&] {
    try {
      call();
    } catch (...) {
      error = std::current_exception();
    }
  };
  SendMessageW(win32::WindowOf(form), win32::kCallFromWorkMessage, 0,
               reinterpret_cast<LPARAM>(&guarded));
  if (error) std::rethrow_exception(error);
  StopIfClosed(stop);
}

}  // namespace platform
