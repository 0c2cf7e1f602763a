// OutputFile on Windows: a hidden temporary file in the output's folder,
// opened without sharing and marked for deletion (FILE_DISPOSITION_INFO), so
// that however the process ends before commit() (a failure, Ctrl+C, a kill,
// a crash) the system removes it when its handle goes. commit() takes the
// mark back and gives the file its name: by ReplaceFileW where it replaces a
// file, which keeps that file's attributes and access control list, and
// otherwise by a rename of the open file that never replaces anything
// (Existing::Keep) or replaces what appeared meanwhile (Existing::Replace).
#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "files/file_error.h"
#include "files/file_facts.h"
#include "files/file_layer_windows.h"
#include "files/output_file.h"
#include "files/windows_names.h"

namespace files {

namespace {

[[noreturn]] void refuse(FileError::Operation operation, const std::filesystem::path& target,
                         int error, const std::string& detail = {}) {
  throw FileError(operation, target, errorCodeOf(error), detail);
}

// What may not be replaced, even when replacing is asked for: anything but
// a regular file, and a read-only one (which this user could not open for
// writing either).
void checkReplaceable(FileError::Operation operation, const std::filesystem::path& target,
                      std::uint32_t mode) {
  const std::filesystem::file_type type = fileTypeOf(mode);
  if (type == std::filesystem::file_type::directory) refuse(operation, target, EISDIR);
  if (type != std::filesystem::file_type::regular) {
    refuse(operation, target, EINVAL, notRegularFileReason(type) + "; not replaced");
  }
  if ((mode & 0222) == 0) refuse(operation, target, EACCES);
}

// Where an output replacing what has its name goes: see the POSIX layer's
// function of this name, whose rules these are.
Folder::Target replaceableTarget(const Folder& folder, const std::string& name,
                                 const std::filesystem::path& target) {
  Folder::Target found = folder.follow(name, target, FileError::Operation::Create);
  if (!found.exists) {
    if (!found.followed) return found;
    refuse(FileError::Operation::Create, target, EINVAL,
           "a symbolic link to a missing file; not followed");
  }
  checkReplaceable(FileError::Operation::Create, target, found.mode);
  return found;
}

// The facts of what has the name now, without following a link there; none
// where nothing has it. Other failures are refused as operation's.
std::optional<HandleFacts> entryFacts(const std::wstring& path, FileError::Operation operation,
                                      const std::filesystem::path& target) {
  const OwnedHandle entry = openPath(path, Opening::Attributes, false);
  if (!entry.valid()) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return std::nullopt;
    throw windowsError(operation, target, error);
  }
  const auto facts = factsOfHandle(entry.get());
  if (!facts) throwLastError(operation, target);
  return facts;
}

bool markForDeletion(HANDLE handle, bool marked) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = marked ? TRUE : FALSE;
  return ::SetFileInformationByHandle(handle, FileDispositionInfo, &disposition,
                                      sizeof disposition) != 0;
}

// Renames the open file to path (a \\?\ path) in one step, replacing what
// has that name only when replace is set.
bool renameOpenFile(HANDLE handle, const std::wstring& path, bool replace) {
  const std::wstring name = ntPathOf(path);
  const std::size_t nameBytes = name.size() * sizeof(wchar_t);
  std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + nameBytes);
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  rename->ReplaceIfExists = replace ? TRUE : FALSE;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(nameBytes);
  std::copy(name.begin(), name.end(), rename->FileName);
  return ::SetFileInformationByHandle(handle, FileRenameInfo, rename,
                                      static_cast<DWORD>(buffer.size())) != 0;
}

std::wstring pathIn(NativeHandle folder, const std::string& name) {
  return entryPathOf(heldFolder(folder), wideOf(name));
}

bool setAttributes(HANDLE handle, DWORD attributes) {
  FILE_BASIC_INFO basic{};  // times of 0 are left as they are
  basic.FileAttributes = attributes;
  return ::SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic) != 0;
}

// The attributes a replaced file passes on to its successor, besides its
// access control list: whether it is hidden, a system file, or left out of
// the search index; the archive bit is set, as for any file written.
constexpr DWORD kKeptAttributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// The file an output replaces at commit(): none where nothing has the name,
// nor where a link has been put there since it was looked at (the rename
// then replaces the link as it is).
struct Replaced {
  DWORD attributes = 0;
  std::uint64_t otherNames = 0;
};

std::optional<Replaced> replacedAt(const std::wstring& path, const std::filesystem::path& target) {
  const auto facts = entryFacts(path, FileError::Operation::Commit, target);
  if (!facts || facts->link) return std::nullopt;
  checkReplaceable(FileError::Operation::Commit, target, modeOf(*facts));
  return Replaced{facts->info.dwFileAttributes & kKeptAttributes, facts->info.nNumberOfLinks - 1u};
}

// Puts the finished temporary file (closed: ReplaceFileW opens it by name)
// in the place of the replaced one; 0, or the error that kept it from it,
// which leaves the replaced file as it was. Where ReplaceFileW could remove
// the replaced file but not rename the new one
// (ERROR_UNABLE_TO_MOVE_REPLACEMENT_2), the new one is moved to the name
// instead; should that fail too, the new one is all there is, and is kept
// (onlyCopyLeft is then set).
DWORD replaceWith(const std::wstring& replaced, const std::wstring& temporary,
                  const Replaced& before, bool& onlyCopyLeft) {
  {
    // A file another program has open without sharing its deletion cannot
    // be replaced: said before ReplaceFileW tries (and Wine's leaves a file
    // of its own behind when it fails).
    const OwnedHandle probe(::CreateFileW(
        replaced.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!probe.valid()) return ::GetLastError();
  }
  if (!::ReplaceFileW(replaced.c_str(), temporary.c_str(), nullptr,
                      REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr,
                      nullptr)) {
    const DWORD error = ::GetLastError();
    if (error != ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) return error;
    if (!::MoveFileExW(temporary.c_str(), replaced.c_str(), MOVEFILE_REPLACE_EXISTING)) {
      onlyCopyLeft = true;
      return error;
    }
  }
  // ReplaceFileW keeps them on Windows, not everywhere (Wine): set again.
  ::SetFileAttributesW(replaced.c_str(), before.attributes | FILE_ATTRIBUTE_ARCHIVE);
  return 0;
}

// The most one WriteFile is given: its count is 32 bits.
constexpr std::size_t kLargestWrite = std::size_t{1} << 30;

}  // namespace

// What the system holds of an output file: the handles of the file and of
// the folder it goes into, its names there, and what it replaces. Its end
// closes them, which removes a file still marked for deletion, and removes
// a named temporary file that was never committed.
struct OutputFile::Native {
  NativeHandle folder = kNoHandle;  // the folder the file goes into; none for standard output
  std::string name;                 // its name there (a link's target, followed)
  std::string hiddenName;           // the temporary file's name
  int slot = -1;                    // its entry among the names console events remove
  NativeHandle handle = kNoHandle;
  bool unnamed = false;              // marked for deletion: it goes with its handle
  std::optional<Replaced> replaced;  // the file it replaces, once commit() has looked

  Native() = default;
  Native(const Native&) = delete;
  Native& operator=(const Native&) = delete;
  ~Native() {
    if (folder == kNoHandle) return;  // standard output is not ours to close
    if (handle != kNoHandle) ::CloseHandle(handleOf(handle));  // a marked file goes with it
    if (!hiddenName.empty() && !unnamed) ::DeleteFileW(pathIn(folder, hiddenName).c_str());
    leaveTemporary(slot);
    releaseFolder(folder);
  }
};

void OutputFile::NativeEnd::operator()(Native* native) const { delete native; }

OutputFile OutputFile::create(const Folder& folder, const std::string& name,
                              const std::filesystem::path& target, const OutputOptions& options) {
  prepareConsoleEvents();
  if (wideOf(name).size() > kLongestNameUnits) {
    refuse(FileError::Operation::Create, target, ENAMETOOLONG);
  }
  // A device's name and a name Windows would cut are refused alike whether
  // or not replacing was asked for: --force could not help.
  if (isDeviceName(wideOf(name))) {
    refuse(FileError::Operation::Create, target, EINVAL,
           notRegularFileReason(std::filesystem::file_type::character) + "; not replaced");
  }
  if (const std::string reason = windowsNameEndReason(name); !reason.empty()) {
    refuse(FileError::Operation::Create, target, EINVAL, reason);
  }
  NativePart file(new Native);
  if (options.existing == Existing::Replace) {
    Folder::Target destination = replaceableTarget(folder, name, target);
    file->name = std::move(destination.name);
    file->folder = destination.folder.releaseHandle();
  } else {
    if (entryFacts(entryPathOf(folder, name), FileError::Operation::Create, target)) {
      refuse(FileError::Operation::Create, target, EEXIST);
    }
    file->name = name;
    file->folder = copyOfFolder(heldFolder(folder));
    if (file->folder == kNoHandle) throwLastError(FileError::Operation::Create, target);
  }
  sweepFolderOnce(heldFolder(file->folder));
  for (int attempt = 0; attempt < 100; ++attempt) {
    file->hiddenName = temporaryNameFor(file->name);
    const std::wstring path = pathIn(file->folder, file->hiddenName);
    const HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_WRITE | DELETE, 0, nullptr,
                                        CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      file->handle = nativeOf(handle);
      // Marked, it goes with its handle; where the mark is refused, it is
      // a named file that the end of Native and a console event remove.
      file->unnamed = markForDeletion(handle, true);
      if (!file->unnamed) file->slot = enterTemporary(path);
      return OutputFile(target, options, std::move(file));
    }
    const DWORD error = ::GetLastError();
    file->hiddenName.clear();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
      throw windowsError(FileError::Operation::Create, target, error);
    }
  }
  refuse(FileError::Operation::Create, target, EEXIST);
}

OutputFile OutputFile::standardOutput() {
  NativePart file(new Native);
  file->handle = nativeOf(::GetStdHandle(STD_OUTPUT_HANDLE));
  OutputFile out("standard output", OutputOptions(), std::move(file));
  out.inPlace_ = true;
  return out;
}

// Has the file system allocate the least size at once, so that an output
// that cannot fit is refused before it is written; the allocation past what
// is written is given back when the file is closed. Writes are not aligned
// as on Linux: NTFS's cache takes them whole as they come.
void OutputFile::allocateAhead(std::uint64_t leastSize) {
  FILE_ALLOCATION_INFO allocation{};
  allocation.AllocationSize.QuadPart = static_cast<LONGLONG>(leastSize);
  if (!::SetFileInformationByHandle(handleOf(native_->handle), FileAllocationInfo, &allocation,
                                    sizeof allocation) &&
      errnoOf(::GetLastError()) == ENOSPC) {
    // Where it cannot for other reasons, the writes allocate as they go.
    throw FileError(FileError::Operation::Write, target_, errorCodeOf(ENOSPC));
  }
}

void OutputFile::makeRoomFor(std::uint64_t /*end*/) {}  // the system allocates as the writes go

void OutputFile::writeAll(std::span<const AlignedWriter::Piece> pieces) {
  for (const AlignedWriter::Piece& piece : pieces) {
    const char* in = piece.data;
    std::size_t size = piece.size;
    while (size > 0) {
      DWORD done = 0;
      const auto ask = static_cast<DWORD>(std::min(size, kLargestWrite));
      if (!::WriteFile(handleOf(native_->handle), in, ask, &done, nullptr)) {
        throwLastError(FileError::Operation::Write, target_);
      }
      if (done == 0) throw FileError(FileError::Operation::Write, target_, errorCodeOf(EIO));
      in += done;
      size -= done;
    }
  }
}

void OutputFile::giveBackUnwritten() {}  // closing the file gives back what it was not written

bool OutputFile::takeOverReplaced() {
  if (options_.existing != Existing::Replace) return false;
  Native& file = *native_;
  file.replaced = replacedAt(pathIn(file.folder, file.name), target_);
  if (file.replaced) otherNames_ = file.replaced->otherNames;
  return file.replaced.has_value();
}

void OutputFile::syncData() {
  if (!::FlushFileBuffers(handleOf(native_->handle))) {
    throwLastError(FileError::Operation::Write, target_);
  }
}

// The file is unmarked and shown, then takes the replaced file's place by
// ReplaceFileW (which keeps its attributes and access control list), or is
// renamed while open where it replaces nothing.
void OutputFile::putInPlace(bool replaces) {
  Native& file = *native_;
  const HANDLE handle = handleOf(file.handle);
  const std::wstring own = pathIn(file.folder, file.name);
  // From here the file outlasts its handle: it is entered for the console
  // events first, so that one meanwhile still removes it.
  const std::wstring temporary = pathIn(file.folder, file.hiddenName);
  if (file.slot < 0) file.slot = enterTemporary(temporary);
  if (file.unnamed && !markForDeletion(handle, false)) {
    throwLastError(FileError::Operation::Commit, target_);
  }
  file.unnamed = false;
  if (!setAttributes(handle, FILE_ATTRIBUTE_ARCHIVE)) {  // no longer hidden
    throwLastError(FileError::Operation::Write, target_);
  }
  if (replaces) {
    ::CloseHandle(handle);
    file.handle = kNoHandle;
    bool onlyCopyLeft = false;
    if (const DWORD error = replaceWith(own, temporary, *file.replaced, onlyCopyLeft); error != 0) {
      if (onlyCopyLeft) file.hiddenName.clear();  // the new text stays under that name, not removed
      throw windowsError(FileError::Operation::Commit, target_, error);
    }
  } else {
    if (!renameOpenFile(handle, own, options_.existing == Existing::Replace)) {
      const DWORD error = ::GetLastError();
      file.unnamed = markForDeletion(handle, true);  // marked again, it goes with its handle
      throw windowsError(FileError::Operation::Commit, target_, error);
    }
    ::CloseHandle(handle);
    file.handle = kNoHandle;
  }
  file.hiddenName.clear();
  leaveTemporary(file.slot);
}

// Windows has no way to flush a folder entry; NTFS journals it.
void OutputFile::syncFolder() {}

}  // namespace files
