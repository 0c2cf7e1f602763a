// Standard streams on Windows. Text goes to a console as UTF-16
// (WriteConsoleW), so that names show as they are whatever the console's
// code page; to a pipe or a file as the UTF-8 bytes it is, and the converted
// text as its bytes, CR LF untouched (the handles are written directly, never
// through the C runtime's text mode).
#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "files/file_error.h"
#include "files/file_layer_windows.h"
#include "files/standard_stream_failures.h"
#include "files/standard_streams.h"

namespace files {
namespace {

DWORD idOf(StandardStream stream) {
  switch (stream) {
    case StandardStream::Input: return STD_INPUT_HANDLE;
    case StandardStream::Output: return STD_OUTPUT_HANDLE;
    case StandardStream::Error: return STD_ERROR_HANDLE;
  }
  return STD_ERROR_HANDLE;
}

HANDLE handleOfStream(StandardStream stream) { return ::GetStdHandle(idOf(stream)); }

bool isConsole(HANDLE handle) {
  DWORD mode = 0;
  return ::GetConsoleMode(handle, &mode) != 0;
}

bool isOpen(HANDLE handle) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
  DWORD flags = 0;
  return ::GetHandleInformation(handle, &flags) != 0;
}

// Writes text whole to a console; false when it failed.
bool writeConsole(HANDLE console, std::string_view text) {
  const std::wstring wide = wideOf(text);
  std::size_t done = 0;
  while (done < wide.size()) {
    DWORD written = 0;
    const auto count = static_cast<DWORD>(std::min<std::size_t>(wide.size() - done, 8192));
    if (!::WriteConsoleW(console, wide.data() + done, count, &written, nullptr) || written == 0) {
      return false;
    }
    done += written;
  }
  return true;
}

}  // namespace

void guardStandardStreams() {
  for (const StandardStream stream :
       {StandardStream::Input, StandardStream::Output, StandardStream::Error}) {
    if (isOpen(handleOfStream(stream))) continue;
    markClosedAtStart(stream);
    // Left open for the process's life, and to the programs it starts, as a
    // standard stream is.
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    const HANDLE null =
        ::CreateFileW(L"NUL", stream == StandardStream::Input ? GENERIC_READ : GENERIC_WRITE,
                      FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited, OPEN_EXISTING, 0, nullptr);
    if (null == INVALID_HANDLE_VALUE) throwLastError(FileError::Operation::Open, "NUL");
    ::SetStdHandle(idOf(stream), null);
  }
  // What still goes through the C runtime goes as its bytes, as here.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

void writeStandard(StandardStream stream, std::string_view text) {
  if (refusedAsClosed(stream)) return;
  const HANDLE handle = handleOfStream(stream);
  if (isConsole(handle)) {
    if (!writeConsole(handle, text)) keepStandardFailure(stream, EIO);
    return;
  }
  while (!text.empty()) {
    // One write where the system takes it whole, so that a message is never
    // split by another's.
    DWORD written = 0;
    const auto count = static_cast<DWORD>(std::min<std::size_t>(text.size(), std::size_t{1} << 30));
    if (!::WriteFile(handle, text.data(), count, &written, nullptr) || written == 0) {
      keepStandardFailure(stream, written == 0 && ::GetLastError() == ERROR_SUCCESS
                                      ? EIO
                                      : errnoOf(::GetLastError()));
      return;
    }
    text.remove_prefix(written);
  }
}

// What the C runtime was given is flushed; the handle itself stays open,
// as closing it tells nothing on Windows: what the system could not store
// it reports at the writes (and FlushFileBuffers, which on a pipe would wait
// for its reader).
std::error_code closeStandardOutput() {
  const bool failedBefore = std::ferror(stdout) != 0;
  if (std::fflush(stdout) != 0) return errorCodeOf(errno);
  if (failedBefore) return errorCodeOf(EIO);
  return {};
}

std::optional<FileIdentity> regularFileOn(StandardStream stream) {
  const HANDLE handle = handleOfStream(stream);
  if (!isOpen(handle) || ::GetFileType(handle) != FILE_TYPE_DISK) return std::nullopt;
  const auto facts = factsOfHandle(handle);
  if (!facts || (facts->info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return std::nullopt;
  return FileIdentity{facts->info.dwVolumeSerialNumber,
                      std::uint64_t{facts->info.nFileIndexHigh} << 32 | facts->info.nFileIndexLow};
}

bool isTerminal(StandardStream stream) { return isConsole(handleOfStream(stream)); }

// The console's own calls: the cursor to the start of its line, the line
// blanked, the text written there.
void redrawTerminalLine(StandardStream stream, std::string_view text) {
  const HANDLE console = handleOfStream(stream);
  CONSOLE_SCREEN_BUFFER_INFO screen{};
  if (!::GetConsoleScreenBufferInfo(console, &screen)) {
    writeStandard(stream, std::string("\r").append(text));
    return;
  }
  const COORD start{0, screen.dwCursorPosition.Y};
  DWORD blanked = 0;
  ::FillConsoleOutputCharacterW(console, L' ', static_cast<DWORD>(screen.dwSize.X), start,
                                &blanked);
  ::SetConsoleCursorPosition(console, start);
  if (!writeConsole(console, text)) keepStandardFailure(stream, EIO);
}

// The console redraws by its own calls; TERM is seldom set there.
bool terminalRedrawsALine(StandardStream /*stream*/) { return true; }

}  // namespace files
