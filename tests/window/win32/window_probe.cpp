// window_probe: what the Windows end-to-end tests (and the installer's) see
// of the screen, run under Wine beside recconvert.exe. It lists the program's
// windows and the controls in them (a message box's text, a dialog's
// buttons), with their places on the desktop, for the test to click with
// xdotool; it saves a window's picture, and names the program that shows a
// window.
//
//   window_probe list                      every window shown, and its controls
//   window_probe wait CAPTION [SECONDS]    until a window of that caption shows
//   window_probe gone CAPTION [SECONDS]    until none does
//   window_probe shot CAPTION OUT.bmp      the window's picture, frame and all
//   window_probe text CAPTION ID TEXT      sets the text of a control (a name field)
//   window_probe busy CAPTION [SECONDS]    when the window's progress bar shows and
//                                          when it hides again, as "busy TIME" and
//                                          "idle TIME" (seconds since 1970), or
//                                          "gone TIME" when the window closes
//   window_probe program CAPTION           the program file of the window's process
//
// Texts are printed in UTF-8, one window or control a line:
//   window HWND "CLASS" "CAPTION" LEFT TOP WIDTH HEIGHT
//   control HWND "CLASS" ID "TEXT" LEFT TOP WIDTH HEIGHT visible|hidden [focused] [icon]
// ("icon": a static control that shows an icon, as a message box's does).
// Exit status 0, or 1 when what was waited for did not come.
#ifndef UNICODE
#define UNICODE
#endif
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), size, utf8.data(), length, nullptr, nullptr);
  return utf8;
}

std::wstring Wide(const char* utf8) {
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8, -1, wide.data(), length);
  wide.resize(wide.size() - 1);
  return wide;
}

std::wstring TextOf(HWND window) {
  wchar_t text[1024] = {};
  // Sent, not GetWindowText: that reads only this process's own controls.
  SendMessageTimeoutW(window, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG,
                      2000, nullptr);
  return text;
}

std::wstring ClassOf(HWND window) {
  wchar_t name[256] = {};
  GetClassNameW(window, name, 256);
  return name;
}

// Quotes and backslashes escaped, line ends as \n, so that a line stays one.
std::string Quoted(const std::wstring& text) {
  std::string quoted = "\"";
  for (const char c : Utf8(text)) {
    if (c == '"' || c == '\\') quoted += '\\';
    if (c == '\n') {
      quoted += "\\n";
    } else if (c != '\r') {
      quoted += c;
    }
  }
  return quoted + '"';
}

BOOL CALLBACK AddIfShown(HWND window, LPARAM shown) {
  if (IsWindowVisible(window)) reinterpret_cast<std::vector<HWND>*>(shown)->push_back(window);
  return TRUE;
}

std::vector<HWND> ShownWindows() {
  std::vector<HWND> windows;
  EnumWindows(AddIfShown, reinterpret_cast<LPARAM>(&windows));
  return windows;
}

HWND FindShown(const std::wstring& caption) {
  for (HWND window : ShownWindows()) {
    if (TextOf(window) == caption) return window;
  }
  return nullptr;
}

void PrintRect(HWND window) {
  RECT rect{};
  GetWindowRect(window, &rect);
  std::printf(" %ld %ld %ld %ld", rect.left, rect.top, rect.right - rect.left,
              rect.bottom - rect.top);
}

// The control that has the keyboard's focus in window's program.
HWND FocusOf(HWND window) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  if (!GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info)) return nullptr;
  return info.hwndFocus;
}

BOOL CALLBACK PrintControl(HWND control, LPARAM focused) {
  std::printf("control %p %s %d %s", static_cast<void*>(control), Quoted(ClassOf(control)).c_str(),
              GetDlgCtrlID(control), Quoted(TextOf(control)).c_str());
  PrintRect(control);
  const bool icon = (GetWindowLongPtrW(control, GWL_STYLE) & SS_TYPEMASK) == SS_ICON &&
                    SendMessageW(control, STM_GETICON, 0, 0) != 0;
  std::printf(" %s%s%s\n", IsWindowVisible(control) ? "visible" : "hidden",
              control == reinterpret_cast<HWND>(focused) ? " focused" : "", icon ? " icon" : "");
  return TRUE;
}

void PrintWindow(HWND window) {
  std::printf("window %p %s %s", static_cast<void*>(window), Quoted(ClassOf(window)).c_str(),
              Quoted(TextOf(window)).c_str());
  PrintRect(window);
  std::printf("\n");
  EnumChildWindows(window, PrintControl, reinterpret_cast<LPARAM>(FocusOf(window)));
}

int List() {
  for (HWND window : ShownWindows()) PrintWindow(window);
  return 0;
}

// Polls until shown (or gone) says the window is as wanted, or time is up.
int Wait(const std::wstring& caption, double seconds, bool shown) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    HWND window = FindShown(caption);
    if ((window != nullptr) == shown) {
      if (window != nullptr) PrintWindow(window);
      return 0;
    }
    if (std::chrono::steady_clock::now() > until) return 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// The window's part of the screen, as it shows, into a 24-bit BMP file.
int Shot(const std::wstring& caption, const std::wstring& output) {
  HWND window = FindShown(caption);
  if (window == nullptr) return 1;
  RECT rect{};
  GetWindowRect(window, &rect);
  const int width = rect.right - rect.left;
  const int height = rect.bottom - rect.top;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
  HGDIOBJ previous = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
  SelectObject(memory, previous);

  BITMAPINFOHEADER header{};
  header.biSize = sizeof header;
  header.biWidth = width;
  header.biHeight = height;  // bottom row first, as BMP files store them
  header.biPlanes = 1;
  header.biBitCount = 24;
  header.biCompression = BI_RGB;
  const int rowSize = (width * 3 + 3) / 4 * 4;
  std::vector<unsigned char> pixels(static_cast<std::size_t>(rowSize) * height);
  GetDIBits(memory, bitmap, 0, height, pixels.data(), reinterpret_cast<BITMAPINFO*>(&header),
            DIB_RGB_COLORS);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);

  BITMAPFILEHEADER file{};
  file.bfType = 0x4D42;  // "BM"
  file.bfOffBits = sizeof file + sizeof header;
  file.bfSize = file.bfOffBits + static_cast<DWORD>(pixels.size());
  FILE* out = _wfopen(output.c_str(), L"wb");
  if (out == nullptr) return 1;
  const bool written = std::fwrite(&file, sizeof file, 1, out) == 1 &&
                       std::fwrite(&header, sizeof header, 1, out) == 1 &&
                       std::fwrite(pixels.data(), 1, pixels.size(), out) == pixels.size();
  return std::fclose(out) == 0 && written ? 0 : 1;
}

double SecondsSince1970() {
  FILETIME now{};
  GetSystemTimePreciseAsFileTime(&now);
  const ULONGLONG ticks = (static_cast<ULONGLONG>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  constexpr ULONGLONG k1970 = 116444736000000000ULL;  // in 100 ns since 1601
  return static_cast<double>(ticks - k1970) / 1e7;
}

HWND ProgressBarOf(HWND window) {
  return FindWindowExW(window, nullptr, L"msctls_progress32", nullptr);
}

// Polls the bar every few milliseconds: one program, so that no start-up of
// another comes between two looks.
int Busy(const std::wstring& caption, double seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  bool busy = false;
  while (std::chrono::steady_clock::now() < until) {
    HWND window = FindShown(caption);
    HWND bar = window != nullptr ? ProgressBarOf(window) : nullptr;
    const bool shown = bar != nullptr && IsWindowVisible(bar);
    if (shown != busy) {
      busy = shown;
      std::printf("%s %.3f\n", busy ? "busy" : "idle", SecondsSince1970());
      std::fflush(stdout);
      if (!busy) return 0;
    }
    if (window == nullptr && busy) {
      std::printf("gone %.3f\n", SecondsSince1970());  // closed while busy
      return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return 1;
}

int SetText(const std::wstring& caption, int id, const std::wstring& text) {
  HWND window = FindShown(caption);
  if (window == nullptr) return 1;
  HWND control = GetDlgItem(window, id);
  if (control == nullptr) return 1;
  return SendMessageW(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str())) ? 0 : 1;
}

// The program that shows the window, as its full name (an installed
// program's, or the build's).
int Program(const std::wstring& caption) {
  HWND window = FindShown(caption);
  if (window == nullptr) return 1;
  DWORD id = 0;
  GetWindowThreadProcessId(window, &id);
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
  if (process == nullptr) return 1;
  wchar_t name[MAX_PATH * 4] = {};
  DWORD size = MAX_PATH * 4;
  const BOOL found = QueryFullProcessImageNameW(process, 0, name, &size);
  CloseHandle(process);
  if (!found) return 1;
  std::printf("%s\n", Utf8(name).c_str());
  return 0;
}

int Usage() {
  std::fputs(
      "usage: window_probe list | wait CAPTION [SECONDS] | gone CAPTION [SECONDS] |"
      " shot CAPTION OUT.bmp | text CAPTION ID TEXT | busy CAPTION [SECONDS] |"
      " program CAPTION\n",
      stderr);
  return 2;
}

}  // namespace

int main() {
  // The arguments as the system holds them, in UTF-16.
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> args;
  for (int i = 1; i < count; ++i) args.push_back(Utf8(arguments[i]));
  LocalFree(arguments);
  if (args.empty()) return Usage();
  const std::string& command = args[0];
  auto seconds = [&](std::size_t at) {
    return args.size() > at ? std::atof(args[at].c_str()) : 10.0;
  };
  if (command == "list" && args.size() == 1) return List();
  if (command == "wait" && args.size() >= 2) return Wait(Wide(args[1].c_str()), seconds(2), true);
  if (command == "gone" && args.size() >= 2) return Wait(Wide(args[1].c_str()), seconds(2), false);
  if (command == "shot" && args.size() == 3)
    return Shot(Wide(args[1].c_str()), Wide(args[2].c_str()));
  if (command == "busy" && args.size() >= 2) return Busy(Wide(args[1].c_str()), seconds(2));
  if (command == "program" && args.size() == 2) return Program(Wide(args[1].c_str()));
  if (command == "text" && args.size() == 4) {
    return SetText(Wide(args[1].c_str()), std::atoi(args[2].c_str()), Wide(args[3].c_str()));
  }
  return Usage();
}
