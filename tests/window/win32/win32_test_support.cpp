/*
 * Reads windows' class, text and icon through plain Win32 calls, builds drop handles, and answers
 * modal dialogs while the code that opened them is still blocked. The answering hangs on a thread
 * timer: the dialog's own message loop dispatches it, Look finds dialogs not yet handled, and Take
 * records each one's description and runs the next queued answer. Answers post their clicks and
 * return, so the dialog closes only after the timer callback has unwound. The queue, the record
 * and the set of handled dialogs belong to the SystemDialogs object that the thread's current
 * pointer names.
 */
#include "tests/window/win32/win32_test_support.h"

#include <commctrl.h>
#include <shlobj.h>

#include <cstring>
#include <utility>

namespace window_testing {

namespace {

BOOL CALLBACK AddIfShown(HWND window, LPARAM shown) {
  if (IsWindowVisible(window)) reinterpret_cast<std::vector<HWND>*>(shown)->push_back(window);
  return TRUE;
}

}  // namespace

std::vector<HWND> ShownWindowsOfThisThread() {
  std::vector<HWND> shown;
  EnumThreadWindows(GetCurrentThreadId(), AddIfShown, reinterpret_cast<LPARAM>(&shown));
  return shown;
}

std::string ClassOf(HWND window) {
  wchar_t name[256] = {};
  GetClassNameW(window, name, 256);
  return platform::win32::Utf8(name);
}

// The buffer has room for the terminating null, then shrinks to the count GetWindowTextW returns,
// which leaves the null out and may be below the length first reported.
std::string TextOf(HWND window) {
  const int length = GetWindowTextLengthW(window);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), length + 1)));
  return platform::win32::Utf8(text);
}

// DROPFILES, then each name and its null, then one more null.
HDROP MakeDrop(const std::vector<std::filesystem::path>& files, POINT at) {
  // Names "a" and "bc" give a, null, b, c, null, null: 6 characters, 12 bytes after the 20-byte
  // header.
  std::wstring names;
  for (const std::filesystem::path& file : files) {
    names += file.native();
    names += L'\0';
  }
  names += L'\0';
  const std::size_t size = sizeof(DROPFILES) + names.size() * sizeof(wchar_t);
  HGLOBAL memory = GlobalAlloc(GHND, size);
  auto* drop = static_cast<DROPFILES*>(GlobalLock(memory));
  drop->pFiles = sizeof(DROPFILES);
  drop->pt = at;
  // FALSE marks the point as client coordinates, so callers convert from screen coordinates first.
  drop->fNC = FALSE;
  drop->fWide = TRUE;
  std::memcpy(drop + 1, names.data(), names.size() * sizeof(wchar_t));
  GlobalUnlock(memory);
  return static_cast<HDROP>(memory);
}

// ---------------------------------------------------------------------------

namespace {

// A timer callback gets no user pointer, so Look finds its object here; one SystemDialogs at a
// time per thread.
thread_local SystemDialogs* current = nullptr;

bool IsDialog(HWND window) { return ClassOf(window) == "#32770"; }

std::vector<HWND> ShownDialogs() {
  std::vector<HWND> dialogs = ShownWindowsOfThisThread();
  std::erase_if(dialogs, [](HWND window) { return !IsDialog(window); });
  return dialogs;
}

std::string ItemText(HWND dialog, int id) {
  HWND item = GetDlgItem(dialog, id);
  return item != nullptr ? TextOf(item) : std::string();
}

// System icons are shared, so loading one again yields the same handle and comparing handles
// identifies it. A child whose style bits match but that returns no icon is passed over.
std::string BoxIconName(HWND box) {
  for (HWND child = GetWindow(box, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    if ((GetWindowLongPtrW(child, GWL_STYLE) & SS_TYPEMASK) != SS_ICON || !IsWindowVisible(child)) {
      continue;
    }
    const auto icon = reinterpret_cast<HICON>(SendMessageW(child, STM_GETICON, 0, 0));
    if (icon == nullptr) continue;
    if (icon == LoadIconW(nullptr, IDI_QUESTION)) return "question";
    if (icon == LoadIconW(nullptr, IDI_ERROR)) return "error";
    return "other-icon";
  }
  return "no-icon";
}

}  // namespace

// The file type list tells a file dialog from a message box. A box reads like: box "Title" "Text"
// question OK+Cancel.
std::string DescribeDialog(HWND dialog) {
  if (HWND types = GetDlgItem(dialog, kFileTypeList); types != nullptr) {
    const std::string caption = TextOf(dialog);
    std::string shown = caption == "Save As" ? "save dialog \"" : "open dialog \"";
    const auto count = SendMessageW(types, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
      std::wstring entry(static_cast<std::size_t>(SendMessageW(types, CB_GETLBTEXTLEN, i, 0)) + 1,
                         L'\0');
      SendMessageW(types, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(entry.data()));
      entry.resize(entry.find(L'\0'));
      if (i > 0) shown += "; ";
      shown += platform::win32::Utf8(entry);
    }
    return shown + "\"";
  }
  std::string buttons;
  if (GetDlgItem(dialog, IDOK) != nullptr) buttons += "OK";
  if (GetDlgItem(dialog, IDCANCEL) != nullptr) buttons += buttons.empty() ? "Cancel" : "+Cancel";
  return "box \"" + TextOf(dialog) + "\" \"" + ItemText(dialog, kBoxText) + "\" " +
         BoxIconName(dialog) + " " + buttons;
}

// With no window, SetTimer picks the identifier itself; KillTimer needs that returned value.
SystemDialogs::SystemDialogs() : timer_(SetTimer(nullptr, 0, 20, Look)) { current = this; }

SystemDialogs::~SystemDialogs() {
  KillTimer(nullptr, timer_);
  current = nullptr;
  EXPECT_TRUE(answers_.empty()) << answers_.size() << " answers were never asked for";
}

SystemDialogs& SystemDialogs::will(SystemDialogs::Answer answer) {
  answers_.push_back(std::move(answer));
  return *this;
}

// Runs in the dialogs' own message loops, which dispatch the thread's timers.
void CALLBACK SystemDialogs::Look(HWND, UINT, UINT_PTR, DWORD) {
  // KillTimer leaves timer messages already queued, so a late call can find no object.
  if (current == nullptr) return;
  for (HWND dialog : ShownDialogs()) {
    // Marked before it is answered: the dialog may still be shown at later ticks, or while its
    // answer runs, and must not use up a second answer.
    if (current->answered_.insert(dialog).second) current->Take(dialog);
  }
}

void SystemDialogs::Take(HWND dialog) {
  seen_.push_back(DescribeDialog(dialog));
  if (answers_.empty()) {
    ADD_FAILURE() << "unexpected: " << seen_.back();
    PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    return;
  }
  // Taken off the queue before it runs, so a Look nested inside the answer would get the following
  // one.
  const SystemDialogs::Answer next = std::move(answers_.front());
  answers_.pop_front();
  next(dialog);
}

// A missing button fails the test and cancels the dialog, so the modal call still returns.
SystemDialogs::Answer Click(int button) {
  return [button](HWND dialog) {
    HWND pressed = GetDlgItem(dialog, button);
    if (pressed == nullptr) {
      ADD_FAILURE() << "no button " << button << " on: " << DescribeDialog(dialog);
      PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
      return;
    }
    PostMessageW(pressed, BM_CLICK, 0, 0);
  };
}

SystemDialogs::Answer TypeFileName(const std::string& name) {
  return [name](HWND dialog) {
    if (GetDlgItem(dialog, kFileNameField) == nullptr) {
      ADD_FAILURE() << "expected a file dialog, got: " << DescribeDialog(dialog);
      PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
      return;
    }
    // The text is set synchronously, so the field holds the name before the posted click is
    // handled.
    SetDlgItemTextW(dialog, kFileNameField, platform::win32::Wide(name).c_str());
    Click(IDOK)(dialog);
  };
}

SystemDialogs::Answer Looking(std::function<void(HWND dialog)> look, SystemDialogs::Answer answer) {
  return [look = std::move(look), answer = std::move(answer)](HWND dialog) {
    look(dialog);
    answer(dialog);
  };
}

}  // namespace window_testing
