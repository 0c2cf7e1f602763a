// What the tests of the window on Win32 share beyond the form's test bench:
// windows' names and texts, and drops made as the system makes them.
#ifndef TESTS_WINDOW_WIN32_WIN32_TEST_SUPPORT_H_
#define TESTS_WINDOW_WIN32_WIN32_TEST_SUPPORT_H_

#include "window/platform/win32/win32.h"  // <windows.h> first

#include <shellapi.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/window/form/form_test_support.h"

namespace window_testing {

// A window's class and its text, in UTF-8.
std::string ClassOf(HWND window);
std::string TextOf(HWND window);

// A drop of files at a point of the receiving window's client area, as the
// system hands it over with WM_DROPFILES: the receiver frees it (DragFinish).
HDROP MakeDrop(const std::vector<std::filesystem::path>& files, POINT at);

}  // namespace window_testing

#endif  // TESTS_WINDOW_WIN32_WIN32_TEST_SUPPORT_H_
