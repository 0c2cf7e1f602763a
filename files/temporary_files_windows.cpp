// The file layer's temporary files on Windows: their names, the sweep of
// those a writer that is gone left behind, and the console events (Ctrl+C,
// Ctrl+Break, a closed console window, logging off, shutting down) that end
// a process, which remove the named ones first.
//
// A temporary file is marked for deletion while it is written, so the system
// removes it however the process ends; only while commit() hands it to
// ReplaceFileW, or on a file system that refuses the mark, does it have a
// name that outlasts its handle. Those are what the console events remove
// and what a later run in the folder sweeps.
#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "files/file_layer_windows.h"
#include "files/temporary_names.h"

namespace files {
namespace {

// This host, and the minute the system started (what a boot id is on Linux:
// a process of an earlier start cannot still be writing), told in every
// temporary name.
TemporaryWriter thisWriter() {
  static const TemporaryWriter machine = [] {
    wchar_t host[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    ::GetComputerNameW(host, &size);
    const auto minutesUp = ::GetTickCount64() / 60000;
    const auto startedMinute = std::chrono::duration_cast<std::chrono::minutes>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count() -
                               static_cast<long long>(minutesUp);
    return TemporaryWriter{hashOf(textOfWide(std::wstring_view(host, size))),
                           hashOf(std::to_string(startedMinute)), 0};
  }();
  TemporaryWriter writer = machine;
  writer.process = ::GetCurrentProcessId();
  return writer;
}

// How long a temporary file must have been left unchanged before a sweep
// takes it for abandoned, on top of its writer being gone.
constexpr std::chrono::seconds kAbandonedAfter{60};

bool processIsGone(DWORD id) {
  const HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
  if (process == nullptr) return ::GetLastError() == ERROR_INVALID_PARAMETER;  // no such process
  DWORD status = 0;
  const bool ended = ::GetExitCodeProcess(process, &status) && status != STILL_ACTIVE;
  ::CloseHandle(process);
  return ended;
}

// A temporary file is removed by a later run only when all of this holds:
// its name is one of ours in every part; it was written on this host, by a
// process other than this one that is gone; it is a file (no link, no
// folder) of this user's that has not changed for a minute. A file its
// writer still has open cannot be removed at all: it is open without
// sharing.
bool isStaleTemporary(const HeldFolder& folder, const WIN32_FIND_DATAW& entry) {
  const std::string name = textOfWide(entry.cFileName);
  const auto tag = writerOf(name);
  const TemporaryWriter self = thisWriter();
  if (!tag || tag->host != self.host || tag->process == self.process) return false;
  constexpr DWORD kNotPlain = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
  if ((entry.dwFileAttributes & kNotPlain) != 0 || !processIsGone(tag->process)) return false;
  const OwnedHandle file =
      openPath(entryPathOf(folder, entry.cFileName), Opening::Attributes, false);
  if (!file.valid() || !ownedByThisUser(file.get())) return false;
  const auto modified =
      nanosecondsSince1970(std::int64_t{entry.ftLastWriteTime.dwHighDateTime} << 32 |
                           entry.ftLastWriteTime.dwLowDateTime);
  const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  return now - modified > std::chrono::nanoseconds(kAbandonedAfter).count();
}

void sweepStaleTemporaries(const HeldFolder& folder) {
  WIN32_FIND_DATAW entry{};
  const HANDLE search = ::FindFirstFileExW(entryPathOf(folder, L".*.tmp").c_str(), FindExInfoBasic,
                                           &entry, FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return;  // none, or a folder that cannot be listed
  std::vector<std::wstring> stale;
  do {
    if (isStaleTemporary(folder, entry)) stale.emplace_back(entry.cFileName);
  } while (::FindNextFileW(search, &entry));
  ::FindClose(search);
  for (const std::wstring& name : stale) ::DeleteFileW(entryPathOf(folder, name).c_str());
}

}  // namespace

std::string temporaryNameFor(const std::string& name) {
  thread_local std::mt19937_64 rng(std::random_device{}());
  return temporaryName(name, thisWriter(), rng);
}

void sweepFolderOnce(const HeldFolder& folder) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(folder.handle.get(), &info)) return;
  const std::pair<DWORD, std::uint64_t> key(
      info.dwVolumeSerialNumber, std::uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow);
  static std::mutex mutex;
  static std::set<std::pair<DWORD, std::uint64_t>> swept;
  {
    std::lock_guard lock(mutex);
    if (!swept.insert(key).second) return;
  }
  sweepStaleTemporaries(folder);
}

// ---------------------------------------------------------------------------
// Named temporary files and the console events that end a process. Windows
// runs a console handler on a thread of its own, where it may lock and
// allocate: the table is a map under a mutex.

namespace {

std::mutex tableMutex;
std::map<int, std::wstring>& temporaryTable() {
  static std::map<int, std::wstring> table;
  return table;
}
int nextSlot = 0;

BOOL WINAPI removeTemporaries(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: break;
    default: return FALSE;
  }
  {
    std::lock_guard lock(tableMutex);
    for (const auto& entry : temporaryTable()) ::DeleteFileW(entry.second.c_str());
  }
  // As the system's own handler ends the process, with the status Windows
  // gives a process ended from its console (Wine's own handler would end it
  // with 0, as if it had succeeded). The marked files go with its handles.
  ::ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
}

}  // namespace

int enterTemporary(const std::wstring& path) {
  std::lock_guard lock(tableMutex);
  const int slot = nextSlot++;
  temporaryTable().emplace(slot, path);
  return slot;
}

void leaveTemporary(int& slot) {
  if (slot >= 0) {
    std::lock_guard lock(tableMutex);
    temporaryTable().erase(slot);
  }
  slot = -1;
}

void prepareConsoleEvents() {
  static std::once_flag once;
  std::call_once(once, [] { ::SetConsoleCtrlHandler(removeTemporaries, TRUE); });
}

}  // namespace files
