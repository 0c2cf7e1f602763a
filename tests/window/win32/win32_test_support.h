// What the tests of the window on Win32 share beyond the form's test bench:
// windows' names and texts, and drops made as the system makes them.
#ifndef TESTS_WINDOW_WIN32_WIN32_TEST_SUPPORT_H_
#define TESTS_WINDOW_WIN32_WIN32_TEST_SUPPORT_H_

#include "window/platform/win32/win32.h"  // <windows.h> first

#include <shellapi.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "tests/window/form/form_test_support.h"

namespace window_testing {

// The top-level windows of this thread that are shown.
std::vector<HWND> ShownWindowsOfThisThread();

// A window's class and its text, in UTF-8.
std::string ClassOf(HWND window);
std::string TextOf(HWND window);

// A drop of files at a point of the receiving window's client area, as the
// system hands it over with WM_DROPFILES: the receiver frees it (DragFinish).
HDROP MakeDrop(const std::vector<std::filesystem::path>& files, POINT at);

// The system's dialogs and boxes as this thread shows them, answered as they
// open: each is handed to the next answer, which looks at it and closes it as
// a person would (its buttons clicked, a name typed), and described in seen()
// as describe() gives the program's requests ("box ..." for a message box,
// "open dialog ..." / "save dialog ..." for a file dialog). One with no
// answer left fails the test and is cancelled.
class SystemDialogs {
 public:
  using Answer = std::function<void(HWND dialog)>;

  SystemDialogs();
  ~SystemDialogs();
  SystemDialogs(const SystemDialogs&) = delete;
  SystemDialogs& operator=(const SystemDialogs&) = delete;

  SystemDialogs& will(Answer answer);
  const std::vector<std::string>& seen() const { return seen_; }

 private:
  static void CALLBACK Look(HWND, UINT, UINT_PTR, DWORD);
  void Take(HWND dialog);

  std::deque<SystemDialogs::Answer> answers_;
  std::vector<std::string> seen_;
  std::set<HWND> answered_;
  UINT_PTR timer_;
  OnScreen onScreen_;
};

// The system dialog's control identifiers (commdlg's dlgs.h, and the message
// box's text).
inline constexpr int kFileNameField = 0x47c;  // cmb13: the name, typed or picked
inline constexpr int kFileTypeList = 0x470;   // cmb1: the filter's entries
inline constexpr int kBoxText = 0xffff;

// Clicks the dialog's button of that identifier (IDOK, IDCANCEL).
SystemDialogs::Answer Click(int button);
// Types name in a file dialog and confirms it.
SystemDialogs::Answer TypeFileName(const std::string& name);
// Runs look on the dialog first.
SystemDialogs::Answer Looking(std::function<void(HWND dialog)> look, SystemDialogs::Answer answer);

// What a system dialog shows, in describe()'s words.
std::string DescribeDialog(HWND dialog);

}  // namespace window_testing

#endif  // TESTS_WINDOW_WIN32_WIN32_TEST_SUPPORT_H_
