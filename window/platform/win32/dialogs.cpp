// The file dialogs on Win32: the system's own open and save dialogs
// (GetOpenFileNameW, GetSaveFileNameW) with their default options: the
// read-only box hidden, resizable, no question about existing files, and a
// chosen file that need not exist.
// <windows.h> first, which the system's other headers need.
#include "window/platform/win32/win32.h"

#include "window/platform/dialogs.h"

#include <commdlg.h>

#include <cstdio>
#include <string>

#include "window/platform/exception.h"

namespace platform {
namespace {

using win32::Wide;

// Room for the longest path the system takes (with the \\?\ prefix).
constexpr DWORD kFileNameRoom = 32768;

// "description|pattern;pattern|..." as the dialogs take it: each description
// and its patterns ended by a null, the list by another.
std::wstring SystemFilter(const std::string& filter) {
  std::wstring system;
  for (const FilterEntry& entry : FilterEntries(filter)) {
    system += Wide(entry.description);
    system += L'\0';
    for (std::size_t i = 0; i < entry.patterns.size(); ++i) {
      if (i > 0) system += L';';
      system += Wide(entry.patterns[i]);
    }
    system += L'\0';
  }
  system += L'\0';
  return system;
}

std::wstring CurrentDirectory() {
  const DWORD length = GetCurrentDirectoryW(0, nullptr);
  std::wstring directory(length, L'\0');
  directory.resize(GetCurrentDirectoryW(length, directory.data()));
  return directory;
}

// The dialogs move the process's working directory as the user goes from
// folder to folder, also when the choice is then cancelled: it is put back
// here, and TOpenDialog::Execute() moves it to the chosen file's folder.
class KeepWorkingDirectory {
 public:
  KeepWorkingDirectory() : directory_(CurrentDirectory()) {}
  ~KeepWorkingDirectory() {
    if (!directory_.empty()) SetCurrentDirectoryW(directory_.c_str());
  }
  KeepWorkingDirectory(const KeepWorkingDirectory&) = delete;
  KeepWorkingDirectory& operator=(const KeepWorkingDirectory&) = delete;

 private:
  std::wstring directory_;
};

std::string DialogFailure(DWORD code) {
  char text[80];
  std::snprintf(text, sizeof text, "The file dialog cannot be shown (error 0x%04lX)",
                static_cast<unsigned long>(code));
  return text;
}

}  // namespace

struct TOpenDialog::Native {
  HWND owner;
};

TOpenDialog::TOpenDialog(TForm& Owner, FileDialogKind Kind)
    : kind_(Kind), native_(std::make_unique<Native>(Native{win32::WindowOf(Owner)})) {}

TOpenDialog::~TOpenDialog() = default;

// The dialog opens in the request's folder, proposing its name there; a name
// given with its folder (rather than the folder alone) is the one starting
// place the system does not replace with the folder last used.
std::optional<std::filesystem::path> TOpenDialog::ShowOnScreen(const FileDialogRequest& request) {
  const std::wstring filter = SystemFilter(request.filter);
  const std::wstring defaultExt = Wide(request.defaultExt);
  const std::wstring folder = request.folder.native();
  std::wstring file(kFileNameRoom, L'\0');
  if (!request.fileName.empty()) {
    const std::wstring proposed = (request.folder / request.fileName).native();
    if (proposed.size() < kFileNameRoom) proposed.copy(file.data(), proposed.size());
  }
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = native_->owner;
  dialog.lpstrFilter = filter.c_str();
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = file.data();
  dialog.nMaxFile = kFileNameRoom;
  dialog.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
  dialog.lpstrDefExt = defaultExt.empty() ? nullptr : defaultExt.c_str();
  dialog.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_ENABLESIZING | OFN_DONTADDTORECENT;

  BOOL confirmed;
  {
    const KeepWorkingDirectory keep;
    confirmed =
        kind_ == FileDialogKind::Open ? GetOpenFileNameW(&dialog) : GetSaveFileNameW(&dialog);
  }
  if (!confirmed) {
    if (const DWORD failure = CommDlgExtendedError(); failure != 0) {
      throw Exception(DialogFailure(failure));
    }
    return std::nullopt;
  }
  file.resize(file.find(L'\0'));
  return std::filesystem::path(file);
}

}  // namespace platform
