// What the Windows sources of the file layer share with each other; nothing
// outside them includes it (the POSIX sources have file_layer_posix.h).
#ifndef FILES_FILE_LAYER_WINDOWS_H_
#define FILES_FILE_LAYER_WINDOWS_H_

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "files/file_error.h"
#include "files/folder.h"
#include "files/native_handle.h"

namespace files {

inline HANDLE handleOf(NativeHandle handle) { return reinterpret_cast<HANDLE>(handle); }
inline NativeHandle nativeOf(HANDLE handle) { return reinterpret_cast<NativeHandle>(handle); }

// A handle closed when it goes.
class OwnedHandle {
 public:
  explicit OwnedHandle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
  OwnedHandle(OwnedHandle&& other) noexcept : handle_(other.release()) {}
  OwnedHandle& operator=(OwnedHandle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ~OwnedHandle() { reset(); }
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE release() {
    const HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return handle;
  }
  void reset(HANDLE handle = INVALID_HANDLE_VALUE) {
    if (valid()) ::CloseHandle(handle_);
    handle_ = handle;
  }

 private:
  HANDLE handle_;
};

// Text and wide text (UTF-8 and UTF-16, utf16.h).
std::wstring wideOf(std::string_view text);
std::string textOfWide(std::wstring_view text);

// ---------------------------------------------------------------------------
// Errors.

// The errno value that stands for a Windows error, so that the layer's
// errors compare with std::errc and read as on POSIX systems.
int errnoOf(DWORD error);
// An errno value as an error code whose message is worded as the GNU C
// library words it, so that messages are the same on every system
// (Microsoft's C library says "Filename too long" and the like).
std::error_code errorCodeOf(int error);
// The Windows error as such a code.
inline std::error_code windowsErrorCode(DWORD error) { return errorCodeOf(errnoOf(error)); }
// A FileError for the Windows error, naming path; a file held open by
// another program says so.
FileError windowsError(FileError::Operation operation, const std::filesystem::path& path,
                       DWORD error);
[[noreturn]] void throwLastError(FileError::Operation operation, const std::filesystem::path& path);

// ---------------------------------------------------------------------------
// Paths.

// The full path of path, in the \\?\ form that every file function takes
// whatever its length (past MAX_PATH too); "" is the working folder.
std::wstring longPathOf(const std::filesystem::path& path);
// The path of the file or folder a handle is open on, in that form, links
// resolved; empty where it cannot be told (Wine tells none past MAX_PATH).
std::wstring finalPathOf(HANDLE handle);

// A folder held open, as a Folder's NativeHandle points to it on Windows:
// its handle, which shares no deletion, so that while it is held neither the
// folder nor one above it can be renamed or removed (Windows refuses to
// rename a folder that has open files below it), and its path in the long
// form (\\?\C:\...), by which every operation in it names it.
struct HeldFolder {
  OwnedHandle handle;
  std::wstring path;
};
inline HeldFolder& heldFolder(NativeHandle folder) {
  return *reinterpret_cast<HeldFolder*>(folder);
}
inline HeldFolder& heldFolder(const Folder& folder) { return heldFolder(folder.handle()); }
// A NativeHandle for a Folder of the folder open on handle at path, and its end.
NativeHandle holdFolder(OwnedHandle handle, std::wstring path);
void releaseFolder(NativeHandle folder);
// A second hold of the same folder; kNoHandle where the system refused.
NativeHandle copyOfFolder(const HeldFolder& folder);
// The path of the entry name in the folder.
std::wstring entryPathOf(const HeldFolder& folder, std::wstring_view name);
inline std::wstring entryPathOf(const Folder& folder, const std::string& name) {
  return entryPathOf(heldFolder(folder), wideOf(name));
}
// The NT name of a \\?\ path (\??\...), as a rename by handle needs it.
std::wstring ntPathOf(const std::wstring& longPath);
// Whether an entry name is one of the devices' (isWindowsDeviceName, the one
// table of them: CON, NUL, COM1, CONIN$, ... in any case, with or without an
// extension), which names the device in every folder: such a name is no
// file's, and no long path (which would make a file of that name) is made of it.
bool isDeviceName(std::wstring_view name);
// The longest entry name, in UTF-16 units.
inline constexpr std::size_t kLongestNameUnits = 255;

// ---------------------------------------------------------------------------
// What a handle tells.

// The kinds of reparse point that are links: symbolic links and junctions
// (mount points). Other reparse points (deduplicated or cloud files) are
// files as any other.
bool isLinkTag(DWORD tag);

struct HandleFacts {
  BY_HANDLE_FILE_INFORMATION info{};
  FILE_BASIC_INFO basic{};  // with the change time
  bool link = false;        // a symbolic link or a junction itself (opened without following)
};
std::optional<HandleFacts> factsOfHandle(HANDLE handle);

// The st_mode a stat() would give for these facts: the kind, and rw bits
// that say whether the file is read-only.
std::uint32_t modeOf(const HandleFacts& facts);
// FileFacts::owner for the file: 0 when it belongs to the user running, to
// an administrator or to the system (whose links are followed, as root's
// are on POSIX systems), 1 for another user's.
std::uint32_t ownerClassOf(HANDLE handle);
// Whether the file on handle belongs to the user running.
bool ownedByThisUser(HANDLE handle);

// Nanoseconds since 1970 of a FILETIME-like count of 100 ns since 1601.
std::int64_t nanosecondsSince1970(std::int64_t windowsTime);

// Opens path as CreateFileW does, with the layer's share rules for a reader
// or a writer.
enum class Opening {
  Read,        // a file read: others may read, not write (a writer's file is "in use")
  Attributes,  // nothing read or written: only its facts asked
  Folder,      // a folder held: others may add and remove its entries, not rename or remove it
};
// follow: links at path itself are followed (not, it is opened as itself).
OwnedHandle openPath(const std::wstring& path, Opening opening, bool follow);

// ---------------------------------------------------------------------------
// Temporary files: their names, the sweep of stale ones, and what console
// events leave behind.

std::string temporaryNameFor(const std::string& name);
// Removes the temporary files a writer that is gone left in the folder, once
// per folder and process.
void sweepFolderOnce(const HeldFolder& folder);
// Full paths of named temporary files that Ctrl+C, Ctrl+Break and a closed
// console remove before the process ends. enterTemporary returns a slot;
// leaveTemporary frees it and sets it to -1.
int enterTemporary(const std::wstring& path);
void leaveTemporary(int& slot);
// Installs the console handler, once, before the first output.
void prepareConsoleEvents();

}  // namespace files

#endif  // FILES_FILE_LAYER_WINDOWS_H_
