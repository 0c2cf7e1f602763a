// Child processes on Windows: CreateProcessW with pipes on the standard
// streams, the command line quoted as CommandLineToArgvW and the C runtime
// split it again.
#include <windows.h>

#include <stdexcept>
#include <thread>

#include "files/path_text.h"
#include "tests/support/process.h"

namespace testing_support {
namespace {

// A handle closed when it goes.
struct Handle {
  HANDLE value = INVALID_HANDLE_VALUE;
  Handle() = default;
  explicit Handle(HANDLE handle) : value(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { close(); }
  void close() {
    if (value != INVALID_HANDLE_VALUE && value != nullptr) ::CloseHandle(value);
    value = INVALID_HANDLE_VALUE;
  }
};

// The argument as the command line gives it to the child: in quotes where
// it is empty or holds blanks or quotes, backslashes doubled where a quote
// follows them.
std::wstring quoted(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    return argument;
  }
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(2 * backslashes, L'\\');
  return out + L'"';
}

void pipeTo(Handle& readEnd, Handle& writeEnd, bool childReads) {
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  if (!::CreatePipe(&readEnd.value, &writeEnd.value, &inherited, 0)) {
    throw std::runtime_error("CreatePipe failed");
  }
  // Only the child's end is inherited.
  ::SetHandleInformation(childReads ? writeEnd.value : readEnd.value, HANDLE_FLAG_INHERIT, 0);
}

std::thread drain(HANDLE from, std::string& into) {
  return std::thread([from, &into] {
    char buffer[65536];
    DWORD got = 0;
    while (::ReadFile(from, buffer, sizeof buffer, &got, nullptr) && got > 0)
      into.append(buffer, got);
  });
}

}  // namespace

ProcessResult runProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                         const std::filesystem::path& workingDir,
                         const std::optional<std::string>& input) {
  std::wstring commandLine = quoted(program.native());
  for (const std::string& argument : args) {
    commandLine += L' ';
    commandLine += quoted(files::pathFromUtf8(argument).native());
  }
  Handle outRead, outWrite, errRead, errWrite, inRead, inWrite;
  pipeTo(outRead, outWrite, false);
  pipeTo(errRead, errWrite, false);
  if (input) {
    pipeTo(inRead, inWrite, true);
  } else {
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    inRead.value = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 &inherited, OPEN_EXISTING, 0, nullptr);
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = inRead.value;
  startup.hStdOutput = outWrite.value;
  startup.hStdError = errWrite.value;
  PROCESS_INFORMATION child{};
  const std::wstring folder = workingDir.native();
  if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                        folder.empty() ? nullptr : folder.c_str(), &startup, &child)) {
    ProcessResult failed;
    failed.exitStatus = 127;  // as a shell says a program could not be run
    return failed;
  }
  Handle process(child.hProcess);
  Handle thread(child.hThread);
  outWrite.close();
  errWrite.close();
  inRead.close();
  ProcessResult result;
  std::thread out = drain(outRead.value, result.out);
  std::thread err = drain(errRead.value, result.err);
  if (input) {
    for (std::size_t done = 0; done < input->size();) {
      DWORD written = 0;
      if (!::WriteFile(inWrite.value, input->data() + done,
                       static_cast<DWORD>(input->size() - done), &written, nullptr)) {
        break;  // the child stopped reading
      }
      done += written;
    }
    inWrite.close();
  }
  out.join();
  err.join();
  ::WaitForSingleObject(process.value, INFINITE);
  DWORD status = 0;
  ::GetExitCodeProcess(process.value, &status);
  result.exitStatus = static_cast<int>(status);
  return result;
}

}  // namespace testing_support
