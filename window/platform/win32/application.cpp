// The application object on Win32: the common controls and COM started for
// the thread, the message loop, and the system's message boxes. Nothing of
// the program's own is read from or written to the registry.
// <windows.h> first, which the system's other headers need.
#include "window/platform/win32/win32.h"

#include "window/platform/application.h"

#include <commctrl.h>
#include <objbase.h>

#include <algorithm>
#include <string>
#include <utility>

namespace platform {
namespace {

using win32::Wide;

RECT DesktopWorkArea() {
  RECT area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  return area;
}

void CentreOnTheDesktop(HWND window) {
  const RECT area = DesktopWorkArea();
  RECT frame{};
  GetWindowRect(window, &frame);
  const LONG width = frame.right - frame.left;
  const LONG height = frame.bottom - frame.top;
  SetWindowPos(window, nullptr, area.left + (area.right - area.left - width) / 2,
               area.top + (area.bottom - area.top - height) / 2, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The system sizes a message box to its text and buttons alone, and a
// caption longer than those ("Convert Recorder Data (Vesk)" over "Stream
// read error.") is cut short on its title bar. While it lives, the box the
// thread shows next is widened as it opens, to the caption's width on the
// title bar beside its close button, within the desktop, its contents kept
// centred.
class WidenForCaption {
 public:
  WidenForCaption() : hook_(SetWindowsHookExW(WH_CBT, Hook, nullptr, GetCurrentThreadId())) {
    current_ = this;
  }
  ~WidenForCaption() {
    Unhook();
    current_ = nullptr;
  }
  WidenForCaption(const WidenForCaption&) = delete;
  WidenForCaption& operator=(const WidenForCaption&) = delete;

 private:
  void Unhook() {
    if (hook_ != nullptr) UnhookWindowsHookEx(std::exchange(hook_, nullptr));
  }

  static LRESULT CALLBACK Hook(int code, WPARAM wParam, LPARAM lParam) {
    WidenForCaption* self = current_;
    const LRESULT next = CallNextHookEx(nullptr, code, wParam, lParam);
    if (code == HCBT_ACTIVATE && self != nullptr && self->hook_ != nullptr) {
      self->Unhook();  // the box, activated for the first time
      Widen(reinterpret_cast<HWND>(wParam));
    }
    return next;
  }

  static void Widen(HWND box) {
    const int needed =
        std::min<int>(CaptionWidth(box), DesktopWorkArea().right - DesktopWorkArea().left);
    RECT frame{};
    GetWindowRect(box, &frame);
    const int shift = (needed - (frame.right - frame.left)) / 2;
    if (shift <= 0) return;
    for (HWND child = GetWindow(box, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
      RECT place{};
      GetWindowRect(child, &place);
      MapWindowPoints(nullptr, box, reinterpret_cast<POINT*>(&place), 2);
      SetWindowPos(child, nullptr, place.left + shift, place.top, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    const RECT area = DesktopWorkArea();
    const int left = std::clamp<int>(frame.left - shift, area.left, area.right - needed);
    SetWindowPos(box, nullptr, left, frame.top, needed, frame.bottom - frame.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  }

  // The caption in the title bar's font, the close button, the frame, and a
  // margin at either end as wide as the button.
  static int CaptionWidth(HWND box) {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    const int length = GetWindowTextLengthW(box);
    std::wstring caption(static_cast<std::size_t>(length) + 1, L'\0');
    GetWindowTextW(box, caption.data(), length + 1);
    HDC screen = GetDC(nullptr);
    HFONT font = CreateFontIndirectW(&metrics.lfCaptionFont);
    const HGDIOBJ previous = SelectObject(screen, font);
    SIZE text{0, 0};
    GetTextExtentPoint32W(screen, caption.c_str(), length, &text);
    SelectObject(screen, previous);
    DeleteObject(font);
    ReleaseDC(nullptr, screen);
    const int frame = GetSystemMetrics(SM_CXFIXEDFRAME) + GetSystemMetrics(SM_CXPADDEDBORDER);
    return text.cx + 3 * metrics.iCaptionWidth + 2 * frame;
  }

  static inline thread_local WidenForCaption* current_ = nullptr;
  HHOOK hook_;
};

UINT IconFlags(BoxIcon icon) {
  switch (icon) {
    case BoxIcon::None: break;
    case BoxIcon::Question: return MB_ICONQUESTION;
    case BoxIcon::Error: return MB_ICONERROR;
  }
  return 0;
}

}  // namespace

// The file dialogs' shell views need COM in a single-threaded apartment.
struct TApplication::Native {
  Native() {
    const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX),
                                        ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    comStarted = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
  }
  ~Native() {
    if (comStarted) CoUninitialize();
  }
  Native(const Native&) = delete;
  Native& operator=(const Native&) = delete;

  bool comStarted = false;
};

// The command line is not looked at: Win32 takes no options from it.
TApplication::TApplication(int& /*argc*/, char** /*argv*/) : native_(std::make_unique<Native>()) {
  Application = this;
}

TApplication::~TApplication() {
  forms_.clear();
  Application = nullptr;
}

// The icon is the form's window class's, from the program's resources, and
// the version record the system reads from them itself.
void TApplication::Initialize() {}

int TApplication::Run() {
  if (mainForm_ == nullptr) return 0;
  HWND window = win32::WindowOf(*mainForm_);
  CentreOnTheDesktop(window);
  ShowWindow(window, SW_SHOWDEFAULT);
  UpdateWindow(window);
  MSG message{};
  while (GetMessageW(&message, nullptr, 0, 0) > 0) win32::DispatchAsTheLoopDoes(message);
  return 0;
}

void win32::DispatchAsTheLoopDoes(MSG& message) {
  HWND form = message.hwnd != nullptr ? GetAncestor(message.hwnd, GA_ROOT) : nullptr;
  if (FormOf(form) != nullptr && IsDialogMessageW(form, &message)) return;
  TranslateMessage(&message);
  DispatchMessageW(&message);
}

// The system's message box over owner; without one it is modal to every
// window of the program all the same. Escape and the box's close button
// answer Cancel where it has that button.
Button ShowOnScreen(const MessageBoxRequest& request, BoxOwner owner) {
  HWND over = GetActiveWindow();
  if (over == nullptr && owner == BoxOwner::ActiveWindowOrMainForm &&
      Application->MainForm() != nullptr) {
    over = win32::WindowOf(*Application->MainForm());
  }
  UINT flags = (request.buttons.ok && request.buttons.cancel ? MB_OKCANCEL : MB_OK) |
               IconFlags(request.icon) | MB_DEFBUTTON1;
  if (over == nullptr) flags |= MB_TASKMODAL;
  const WidenForCaption widen;
  switch (MessageBoxW(over, Wide(request.text).c_str(), Wide(request.caption).c_str(), flags)) {
    case IDOK: return Button::Ok;
    case IDCANCEL: return Button::Cancel;
    default: return Button::None;
  }
}

}  // namespace platform
