// StreamInput on Windows: standard input as a pipe or a file, and a named
// pipe (\\.\pipe\NAME) in place of a FIFO.
#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

#include "files/file_error.h"
#include "files/file_layer_windows.h"
#include "files/stream_input.h"

namespace files {
namespace {

FileError openError(const std::filesystem::path& path, int error, const char* detail) {
  return FileError(FileError::Operation::Open, path, errorCodeOf(error), detail);
}

}  // namespace

StreamInput StreamInput::standardInput() {
  const std::filesystem::path name = "standard input";
  const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  if (input == nullptr || input == INVALID_HANDLE_VALUE)
    throwLastError(FileError::Operation::Open, name);
  DWORD mode = 0;
  // Succeeds only on a console, so success is the case to refuse; a pipe or a redirected file
  // fails it and goes on.
  if (::GetConsoleMode(input, &mode)) {
    throw openError(name, ENOTTY, "it is a terminal; pipe a recorder file into it");
  }
  return StreamInput(name, nativeOf(input), false);
}

StreamInput StreamInput::fifo(const std::filesystem::path& path) {
  const HANDLE pipe = ::CreateFileW(longPathOf(path).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
  if (pipe == INVALID_HANDLE_VALUE) throwLastError(FileError::Operation::Open, path);
  // Owns the handle from here on, so that the throw below closes it.
  StreamInput stream(path, nativeOf(pipe), true);
  // An ordinary file opens with the same flags, so its kind is asked of the handle.
  if (::GetFileType(pipe) != FILE_TYPE_PIPE) throw openError(path, EINVAL, "not a FIFO");
  return stream;
}

StreamInput::~StreamInput() {
  if (owned_ && handle_ != kNoHandle) ::CloseHandle(handleOf(handle_));
}

std::size_t StreamInput::readSome(void* buffer, std::size_t size) {
  DWORD got = 0;
  // ReadFile takes a 32-bit count. A size of 4 GiB is asked for as 1 GiB, where a bare cast would
  // make it 0 and the empty read would pass for the end of the stream.
  const auto ask = static_cast<DWORD>(std::min<std::size_t>(size, std::size_t{1} << 30));
  if (!::ReadFile(handleOf(handle_), buffer, ask, &got, nullptr)) {
    const DWORD error = ::GetLastError();
    // The writer's end closed: the stream has ended.
    if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return 0;
    throw windowsError(FileError::Operation::Read, path_, error);
  }
  // At the end of a redirected file ReadFile succeeds with got at 0, which is the end of the
  // stream here too.
  return got;
}

}  // namespace files
