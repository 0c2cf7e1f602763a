// The helpers the Windows sources of the file layer share.
#include "files/file_layer_windows.h"

#include <aclapi.h>

#include <cerrno>
#include <mutex>
#include <vector>

#include "files/path_text.h"
#include "files/utf16.h"
#include "files/windows_names.h"

namespace files {

// Turns Windows' view of files into the POSIX-like one the rest of the layer works with. Errors
// pass through errnoOf into codes of one shared category, and windowsError wraps them in a
// FileError. Paths are brought into the long form before openPath opens them, and the handle it
// gives is then asked for attributes, times, link kind and owner. A held folder travels as a
// pointer inside a NativeHandle, made by holdFolder and ended by releaseFolder. The owner checks
// share one copy of the process user's identifier, fetched at the first need.
static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows' wide characters are UTF-16 units");

std::wstring wideOf(std::string_view text) {
  const std::u16string units = utf16FromUtf8(text);
  return std::wstring(units.begin(), units.end());
}

std::string textOfWide(std::wstring_view text) {
  return utf8FromUtf16(std::u16string(text.begin(), text.end()));
}

// ---------------------------------------------------------------------------
// Errors.

int errnoOf(DWORD error) {
  // Several Windows errors share one errno value, so the way back is lost: a sharing violation and
  // a mapped file both become EBUSY. Whoever needs the exact cause must look at the Windows error,
  // as windowsError does. An error without a case here becomes EIO.
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DELETE_PENDING:  // a file on its way out
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_CANNOT_MAKE:
    case ERROR_NETWORK_ACCESS_DENIED: return EACCES;
    case ERROR_PRIVILEGE_NOT_HELD: return EPERM;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_USER_MAPPED_FILE:
    case ERROR_UNABLE_TO_REMOVE_REPLACED: return EBUSY;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case 1295:  // ERROR_DISK_QUOTA_EXCEEDED, which MinGW's headers lack
      return ENOSPC;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    case ERROR_DIRECTORY: return ENOTDIR;
    case ERROR_DIR_NOT_EMPTY: return ENOTEMPTY;
    case ERROR_NOT_SAME_DEVICE: return EXDEV;
    case ERROR_WRITE_PROTECT: return EROFS;
    case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return ENOMEM;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA: return EPIPE;
    case ERROR_CANT_RESOLVE_FILENAME: return ELOOP;
    case ERROR_FILE_TOO_LARGE: return EFBIG;
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_PARAMETER: return EINVAL;
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION: return EOPNOTSUPP;
    default: return EIO;
  }
}

namespace {

// The GNU C library's words for the errors the layer reports.
const char* gnuWordingOf(int error) {
  switch (error) {
    case EPERM: return "Operation not permitted";
    case ENOENT: return "No such file or directory";
    case EIO: return "Input/output error";
    case EBADF: return "Bad file descriptor";
    case ENOMEM: return "Cannot allocate memory";
    case EACCES: return "Permission denied";
    case EBUSY: return "Device or resource busy";
    case EEXIST: return "File exists";
    case EXDEV: return "Invalid cross-device link";
    case ENOTDIR: return "Not a directory";
    case EISDIR: return "Is a directory";
    case EINVAL: return "Invalid argument";
    case EMFILE: return "Too many open files";
    case ENOTTY: return "Inappropriate ioctl for device";
    case EFBIG: return "File too large";
    case ENOSPC: return "No space left on device";
    case EROFS: return "Read-only file system";
    case EPIPE: return "Broken pipe";
    case ENAMETOOLONG: return "File name too long";
    case ENOTEMPTY: return "Directory not empty";
    case ELOOP: return "Too many levels of symbolic links";
    // Both labels can stand here only because the two constants differ in value on Windows; where
    // they are equal, a switch refuses the duplicate.
    case ENOTSUP:
    case EOPNOTSUPP: return "Operation not supported";
    default: return nullptr;
  }
}

class GnuWordedCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "posix"; }
  std::string message(int error) const override {
    const char* words = gnuWordingOf(error);
    return words != nullptr ? words : std::generic_category().message(error);
  }
  // Ties the codes to the generic category, so that a code holding ENOENT equals
  // std::errc::no_such_file_or_directory although its own category is another one.
  std::error_condition default_error_condition(int error) const noexcept override {
    return {error, std::generic_category()};
  }
};

}  // namespace

std::error_code errorCodeOf(int error) {
  // Error categories are compared by address, so all codes must point to this one object; it also
  // has to outlive them, hence static.
  static const GnuWordedCategory category;
  return {error, category};
}

FileError windowsError(FileError::Operation operation, const std::filesystem::path& path,
                       DWORD error) {
  const std::error_code code = windowsErrorCode(error);
  // Chosen by the Windows error and not by the code, which has already merged these cases into
  // EBUSY.
  switch (error) {
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_USER_MAPPED_FILE:
    case ERROR_UNABLE_TO_REMOVE_REPLACED:
      return FileError(operation, path, code, "the file is in use by another program");
    default: return FileError(operation, path, code);
  }
}

void throwLastError(FileError::Operation operation, const std::filesystem::path& path) {
  // The last error belongs to the thread and later system calls may overwrite it, closing a handle
  // included, so call this directly after the call that failed.
  throw windowsError(operation, path, ::GetLastError());
}

// ---------------------------------------------------------------------------
// Paths.

namespace {

bool startsWith(std::wstring_view text, std::wstring_view start) {
  return text.substr(0, start.size()) == start;
}

}  // namespace

std::wstring longPathOf(const std::filesystem::path& path) {
  const std::wstring given = path.empty() ? std::wstring(L".") : path.native();
  // Already in a form the file functions take as it is: \\?\... and devices (\\.\...).
  if (startsWith(given, L"\\\\?\\") || startsWith(given, L"\\\\.\\")) return given;
  // The prefix added below turns off Windows' own path clean-up, so "." and "..", forward slashes
  // and relative paths must be resolved here first.
  std::wstring full(MAX_PATH, L'\0');
  while (true) {
    const DWORD length =
        ::GetFullPathNameW(given.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0) return given;  // left to the call it is made for to refuse
    // On success the length leaves out the closing null; when the buffer is too small it is the
    // size needed, null included. With 260 units, a path of 259 fits, while one of 260 returns 261
    // and goes round again. It is a loop because the working folder may change between two calls.
    if (length < full.size()) {
      full.resize(length);
      break;
    }
    full.resize(length);
  }
  // Must come before the network test, since a device's name starts with two backslashes as well.
  if (startsWith(full, L"\\\\.\\")) return full;  // a device's name (NUL, CON, COM1)
  // Both leading backslashes are replaced: \\server\share\a becomes \\?\UNC\server\share\a.
  if (startsWith(full, L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

std::wstring finalPathOf(HANDLE handle) {
  // The drive letter form is preferred; a volume mounted without a letter has only its GUID name.
  for (const DWORD volume : {DWORD{VOLUME_NAME_DOS}, DWORD{VOLUME_NAME_GUID}}) {
    std::wstring path(MAX_PATH, L'\0');
    DWORD length =
        ::GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()), volume);
    if (length >= path.size()) {
      path.resize(length);
      length =
          ::GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()), volume);
    }
    // Zero is a failure, and a length still not below the size means the path grew between the two
    // calls; either way the next form is tried.
    if (length != 0 && length < path.size()) {
      path.resize(length);
      return path;
    }
  }
  return {};
}

// Takes the handle over. The result is a heap object's address, not a system handle: it must go to
// releaseFolder, never to CloseHandle.
NativeHandle holdFolder(OwnedHandle handle, std::wstring path) {
  // A root keeps its separator (\\?\C:\); no other folder has one at its end.
  while (path.size() > 1 && path.back() == L'\\' && path[path.size() - 2] != L':') path.pop_back();
  return reinterpret_cast<NativeHandle>(new HeldFolder{std::move(handle), std::move(path)});
}

void releaseFolder(NativeHandle folder) {
  if (folder != kNoHandle) delete reinterpret_cast<HeldFolder*>(folder);
}

NativeHandle copyOfFolder(const HeldFolder& folder) {
  HANDLE copy = INVALID_HANDLE_VALUE;
  // The copy has its own handle and path, so either hold can be released first.
  if (!::DuplicateHandle(::GetCurrentProcess(), folder.handle.get(), ::GetCurrentProcess(), &copy,
                         0, FALSE, DUPLICATE_SAME_ACCESS)) {
    return kNoHandle;
  }
  return holdFolder(OwnedHandle(copy), folder.path);
}

std::wstring entryPathOf(const HeldFolder& folder, std::wstring_view name) {
  std::wstring path = folder.path;
  if (path.back() != L'\\') path += L'\\';
  return path.append(name);
}

bool isDeviceName(std::wstring_view name) { return isWindowsDeviceName(textOfWide(name)); }

std::wstring ntPathOf(const std::wstring& longPath) {
  if (startsWith(longPath, L"\\\\?\\")) return L"\\??\\" + longPath.substr(4);
  return longPath;
}

// ---------------------------------------------------------------------------
// What a handle tells.

bool isLinkTag(DWORD tag) {
  return tag == IO_REPARSE_TAG_SYMLINK || tag == IO_REPARSE_TAG_MOUNT_POINT;
}

std::optional<HandleFacts> factsOfHandle(HANDLE handle) {
  HandleFacts facts;
  if (!::GetFileInformationByHandle(handle, &facts.info)) return std::nullopt;
  // Where the file system refuses this query, the last write time stands in for the change time.
  if (!::GetFileInformationByHandleEx(handle, FileBasicInfo, &facts.basic, sizeof facts.basic)) {
    facts.basic.LastWriteTime.LowPart = facts.info.ftLastWriteTime.dwLowDateTime;
    facts.basic.LastWriteTime.HighPart =
        static_cast<LONG>(facts.info.ftLastWriteTime.dwHighDateTime);
    facts.basic.ChangeTime = facts.basic.LastWriteTime;
  }
  if ((facts.info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    FILE_ATTRIBUTE_TAG_INFO tag{};
    facts.link = ::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag) &&
                 isLinkTag(tag.ReparseTag);
  }
  return facts;
}

std::uint32_t modeOf(const HandleFacts& facts) {
  constexpr std::uint32_t kRegular = 0100000, kDirectory = 0040000, kLink = 0120000;
  // Asked first, because a junction or a link to a folder carries the directory attribute too.
  if (facts.link) return kLink | 0777;
  if ((facts.info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return kDirectory | 0777;
  // A read-only file gives 0100444, any other 0100666. The attribute is ignored on folders, where
  // Windows does not take it as a ban on writing.
  const bool readOnly = (facts.info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  return kRegular | (readOnly ? 0444 : 0666);
}

namespace {

// The security identifier of the user this process runs as.
PSID thisUser() {
  // Filled once, and a failure is kept as an empty buffer. The identifier lies inside this buffer
  // and is pointed to from its start, so the buffer must never be changed or copied elsewhere.
  static std::vector<unsigned char> user = [] {
    std::vector<unsigned char> buffer;
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return buffer;
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    buffer.resize(size);
    if (size == 0 || !::GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
      buffer.clear();
    }
    ::CloseHandle(token);
    return buffer;
  }();
  return user.empty() ? nullptr : reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
}

// The owner of the file on handle; nothing where the file system keeps none
// (FAT). ok is false when it could not be asked.
struct Owner {
  bool ok = false;
  PSID sid = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ~Owner() {
    if (descriptor != nullptr) ::LocalFree(descriptor);
  }
};

void askOwner(HANDLE handle, Owner& owner) {
  // Needs a handle with READ_CONTROL. One that openPath could open only without it leaves ok
  // false, and both callers then treat the file as not this user's.
  owner.ok = ::GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner.sid,
                               nullptr, nullptr, nullptr, &owner.descriptor) == ERROR_SUCCESS;
}

}  // namespace

std::uint32_t ownerClassOf(HANDLE handle) {
  Owner owner;
  askOwner(handle, owner);
  if (!owner.ok) return 1;
  if (owner.sid == nullptr) return 0;  // a file system without owners
  const PSID user = thisUser();
  if (user != nullptr && ::EqualSid(owner.sid, user)) return 0;
  if (::IsWellKnownSid(owner.sid, WinBuiltinAdministratorsSid) ||
      ::IsWellKnownSid(owner.sid, WinLocalSystemSid)) {
    return 0;
  }
  return 1;
}

bool ownedByThisUser(HANDLE handle) {
  Owner owner;
  askOwner(handle, owner);
  if (!owner.ok) return false;
  const PSID user = thisUser();
  // Stricter than ownerClassOf: a file of the Administrators group gives class 0 there but false
  // here, unless the user is that owner.
  return owner.sid == nullptr || (user != nullptr && ::EqualSid(owner.sid, user));
}

std::int64_t nanosecondsSince1970(std::int64_t windowsTime) {
  constexpr std::int64_t k1601To1970 = 116444736000000000;  // in 100 ns
  // One second past 1970 is 10000000 units above the constant and gives 1000000000. The product
  // fits 64 bits only for years from about 1677 to 2262.
  return (windowsTime - k1601To1970) * 100;
}

OwnedHandle openPath(const std::wstring& path, Opening opening, bool follow) {
  DWORD access = 0;
  DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;  // a folder too
  switch (opening) {
    case Opening::Read:
      access = GENERIC_READ;
      share = FILE_SHARE_READ;
      // Replaces the backup flag, so a folder cannot be opened for reading this way.
      flags = FILE_FLAG_SEQUENTIAL_SCAN;
      break;
    case Opening::Attributes: access = FILE_READ_ATTRIBUTES | READ_CONTROL; break;
    case Opening::Folder:
      access = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
      // Without FILE_SHARE_DELETE nobody can rename or remove the folder while the handle is open.
      share = FILE_SHARE_READ | FILE_SHARE_WRITE;
      break;
  }
  if (!follow) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
  HANDLE handle =
      ::CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE && opening == Opening::Attributes &&
      ::GetLastError() == ERROR_ACCESS_DENIED) {
    // Another's file whose owner this user may not ask: its facts all the same.
    handle = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, share, nullptr, OPEN_EXISTING, flags,
                           nullptr);
  }
  // May be invalid; the caller checks valid() and can still read the last error, as nothing here
  // has overwritten it.
  return OwnedHandle(handle);
}

}  // namespace files
