// Folders held open on Windows, and the links that may be followed from
// them: see Folder and untrustedLinkReason in folder.h.
//
// A folder is held by a handle that does not share deletion, so that while
// it is held nobody can rename or remove it, nor a folder above it, and by
// the path it had when it was opened (HeldFolder), which names it for every
// operation in it.
// Links are symbolic links and junctions (reparse points); a folder below
// another is entered only if it is no link. Where a link may be followed,
// Windows follows it to its end itself: the owner of the link named is
// checked, not of the links its target may lead through (docs/reliability.md).
#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "files/file_facts.h"
#include "files/file_layer_windows.h"
#include "files/folder.h"

namespace files {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void fail(FileError::Operation operation, const fs::path& shownAs, int error,
                       const std::string& detail = {}) {
  throw FileError(operation, shownAs, errorCodeOf(error),
                  detail.empty() && error == ELOOP
                      ? std::string("a folder on the way is a symbolic link; not followed")
                      : detail);
}

bool isMissing(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

bool isFolder(HANDLE handle) {
  const auto facts = factsOfHandle(handle);
  return facts && (facts->info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// A folder, or the errno that kept it from being one.
struct Opened {
  NativeHandle folder = kNoHandle;
  int error = 0;
};

// The folder part below folder, entered only if it is a folder and no link.
Opened openChildFolder(const HeldFolder& folder, const std::wstring& part) {
  if (isDeviceName(part)) return {kNoHandle, ENOTDIR};
  const std::wstring path = entryPathOf(folder, part);
  OwnedHandle child = openPath(path, Opening::Folder, false);
  if (!child.valid()) return {kNoHandle, errnoOf(::GetLastError())};
  const auto facts = factsOfHandle(child.get());
  if (!facts) return {kNoHandle, errnoOf(::GetLastError())};
  if (facts->link) return {kNoHandle, ELOOP};
  if ((facts->info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return {kNoHandle, ENOTDIR};
  return {holdFolder(std::move(child), path), 0};
}

// The folder below (relative, no "..") beneath folder, none of its folders
// a link, as openat2 with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS opens it on
// Linux; those missing made on the way where make is set.
Opened openBeneath(const HeldFolder& folder, const fs::path& below, bool make) {
  Opened current{copyOfFolder(folder), 0};
  if (current.folder == kNoHandle) return {kNoHandle, errnoOf(::GetLastError())};
  for (const fs::path& element : below) {
    const std::wstring part = element.native();
    if (part.empty() || part == L"." || part == L"\\" || part == L"/") continue;
    Opened next{kNoHandle, part == L".." ? EXDEV : 0};
    if (next.error == 0 && make && !isDeviceName(part) &&
        !::CreateDirectoryW(entryPathOf(heldFolder(current.folder), part).c_str(), nullptr) &&
        ::GetLastError() != ERROR_ALREADY_EXISTS) {
      next.error = errnoOf(::GetLastError());
    }
    if (next.error == 0) next = openChildFolder(heldFolder(current.folder), part);
    releaseFolder(current.folder);
    if (next.error != 0) return next;
    current = next;
  }
  return current;
}

}  // namespace

std::string untrustedLinkReason(std::uint32_t owner) {
  if (owner == 0) return {};
  return "a symbolic link owned by another user, not by this user or an administrator; "
         "not followed";
}

Folder Folder::open(const fs::path& path, FileError::Operation operation) {
  const std::wstring given = longPathOf(path);
  OwnedHandle handle = openPath(given, Opening::Folder, true);
  if (!handle.valid()) throwLastError(operation, path);
  if (!isFolder(handle.get())) fail(operation, path, ENOTDIR);
  // Where it is, links on the way resolved: a link swapped for another later
  // leads nothing done in it elsewhere.
  std::wstring where = finalPathOf(handle.get());
  return Folder(holdFolder(std::move(handle), where.empty() ? given : std::move(where)));
}

Folder::Folder(Folder&& other) noexcept : handle_(std::exchange(other.handle_, kNoHandle)) {}

Folder& Folder::operator=(Folder&& other) noexcept {
  if (this != &other) {
    releaseFolder(handle_);
    handle_ = std::exchange(other.handle_, kNoHandle);
  }
  return *this;
}

Folder::~Folder() { releaseFolder(handle_); }

Folder Folder::beneath(const fs::path& below, const fs::path& shownAs) const {
  const Opened opened = openBeneath(heldFolder(handle_), below, false);
  if (opened.error != 0) fail(FileError::Operation::Open, shownAs, opened.error);
  return Folder(opened.folder);
}

Folder Folder::makeBeneath(const fs::path& below, const fs::path& shownAs) const {
  Opened opened = openBeneath(heldFolder(handle_), below, false);
  if (opened.error == ENOENT) opened = openBeneath(heldFolder(handle_), below, true);
  if (opened.error != 0) fail(FileError::Operation::Create, shownAs, opened.error);
  return Folder(opened.folder);
}

std::vector<Folder::Entry> Folder::entries(const fs::path& shownAs) const {
  const std::wstring pattern = entryPathOf(heldFolder(handle_), L"*");
  WIN32_FIND_DATAW data{};
  HANDLE search = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                     nullptr, FIND_FIRST_EX_LARGE_FETCH);
  std::vector<Entry> found;
  if (search == INVALID_HANDLE_VALUE) {
    if (::GetLastError() == ERROR_FILE_NOT_FOUND) return found;  // nothing in it
    throwLastError(FileError::Operation::Read, shownAs);
  }
  do {
    const std::wstring_view name(data.cFileName);
    if (name == L"." || name == L"..") continue;
    EntryType type = EntryType::Regular;
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
        isLinkTag(data.dwReserved0)) {
      type = EntryType::Link;
    } else if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      type = EntryType::Directory;
    }
    found.push_back({textOfWide(name), type});
  } while (::FindNextFileW(search, &data));
  const DWORD error = ::GetLastError();
  ::FindClose(search);
  if (error != ERROR_NO_MORE_FILES) throw windowsError(FileError::Operation::Read, shownAs, error);
  return found;
}

Folder::Target Folder::follow(const std::string& name, const fs::path& shownAs,
                              FileError::Operation operation) const {
  const std::wstring path = entryPathOf(*this, name);
  const auto here = [&](bool exists, bool followed, std::uint32_t mode) {
    const NativeHandle copy = copyOfFolder(heldFolder(handle_));
    if (copy == kNoHandle) throwLastError(operation, shownAs);
    return Target{Folder(copy), name, exists, followed, mode};
  };
  constexpr std::uint32_t kDevice = 0020000, kDirectory = 0040000;
  if (isDeviceName(wideOf(name))) return here(true, false, kDevice | 0666);
  // A long path takes "." and ".." as names: they are said to be what they are.
  if (name == "." || name == "..") return here(true, false, kDirectory | 0777);
  const OwnedHandle entry = openPath(path, Opening::Attributes, false);
  if (!entry.valid()) {
    if (isMissing(::GetLastError())) return here(false, false, 0);
    throwLastError(operation, shownAs);
  }
  const auto facts = factsOfHandle(entry.get());
  if (!facts) throwLastError(operation, shownAs);
  if (!facts->link) return here(true, false, modeOf(*facts));
  if (const std::string refusal = untrustedLinkReason(ownerClassOf(entry.get()));
      !refusal.empty()) {
    fail(operation, shownAs, EPERM, refusal);
  }
  const OwnedHandle target = openPath(path, Opening::Attributes, true);
  if (!target.valid()) {
    if (isMissing(::GetLastError())) return here(false, true, 0);
    throwLastError(operation, shownAs);
  }
  const auto targetFacts = factsOfHandle(target.get());
  const std::wstring finalPath = finalPathOf(target.get());
  const std::size_t slash = finalPath.rfind(L'\\');
  if (!targetFacts || slash == std::wstring::npos) throwLastError(operation, shownAs);
  const std::wstring folderPath = finalPath.substr(0, slash + 1);
  OwnedHandle folder = openPath(folderPath, Opening::Folder, true);
  if (!folder.valid()) throwLastError(operation, shownAs);
  return Target{Folder(holdFolder(std::move(folder), folderPath)),
                textOfWide(finalPath.substr(slash + 1)), true, true, modeOf(*targetFacts)};
}

}  // namespace files
