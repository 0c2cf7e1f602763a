// The Win32 windows behind the platform's forms and controls, for Win32 code
// alone: the rest of the Win32 implementation, its tests and tools. Texts
// cross the border as UTF-16 (the platform's texts are UTF-8); paths are
// std::filesystem::path, whose native form here is UTF-16 already.
#ifndef WINDOW_PLATFORM_WIN32_WIN32_H_
#define WINDOW_PLATFORM_WIN32_WIN32_H_

// The system's wide (UTF-16) functions and macros throughout.
#ifndef UNICODE
#define UNICODE
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// The application object's MessageBox is its own, not the system's
// MessageBoxA or MessageBoxW.
#undef MessageBox

#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "window/platform/forms.h"

namespace platform::win32 {

HWND WindowOf(const TForm& form);
HWND WindowOf(const TControl& control);

// The forms' own window messages. A call posted with TForm::Post: each
// message runs the form's oldest waiting call. A call from RunBusy's work,
// sent (wParam unused, lParam the call to run on the form's thread).
inline constexpr UINT kPostedCallMessage = WM_APP + 1;
inline constexpr UINT kCallFromWorkMessage = WM_APP + 2;

// True once the form has been painted on the screen.
bool HasBeenPainted(const TForm& form);

// A form's long work while RunBusy (busy.cpp) runs it: closing the form then
// asks the work to stop, and the form closes once the work has ended.
struct BusyWork {
  std::stop_source stop;
  bool closeAsked = false;
};
// The form's work while RunBusy runs it, null otherwise; set by RunBusy.
BusyWork*& BusyWorkOf(const TForm& form);
// The form a window of this program is or belongs to; null for any other.
TForm* FormOf(HWND window);

// Dispatches a message as the application's loop does: the keys that move
// among a form's controls and press them (Tab, Shift+Tab, Return, Space) as
// in a dialog, everything else to its window.
void DispatchAsTheLoopDoes(MSG& message);

// UTF-8 and UTF-16, both ways, as the file layer converts names; bytes that
// are no UTF-8 become U+FFFD.
std::wstring Wide(std::string_view utf8);
std::string Utf8(std::wstring_view utf16);

// The font faces the window is drawn in, the first of them installed here:
// the face the form was laid out with, then the same design as TrueType (on
// systems where the bitmap face is gone), and failing both the system's own
// face for message boxes, which is always there.
std::wstring ChooseFontFace(const std::vector<std::wstring>& preferred);
bool FontFaceInstalled(const std::wstring& face);
const std::vector<std::wstring>& PreferredFontFaces();

}  // namespace platform::win32

#endif  // WINDOW_PLATFORM_WIN32_WIN32_H_
