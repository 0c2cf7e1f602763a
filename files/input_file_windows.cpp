// InputFile on Windows. A file is opened sharing reading alone: while it is
// read no other program may write it, and one that has it open for writing
// already makes the open fail with a message that says so ("in use by
// another program"), in place of a read of bytes still being written.
#include <cerrno>
#include <utility>

#include "files/file_facts.h"
#include "files/file_layer_windows.h"
#include "files/input_file.h"

namespace files {
namespace {

FileVersion versionOf(const HandleFacts& facts) {
  const auto size = std::uint64_t{facts.info.nFileSizeHigh} << 32 | facts.info.nFileSizeLow;
  return {size, nanosecondsSince1970(facts.basic.LastWriteTime.QuadPart),
          nanosecondsSince1970(facts.basic.ChangeTime.QuadPart)};
}

// The reason a path that cannot be opened for reading fails: a folder is
// refused as one (CreateFileW says only "access denied" of it).
[[noreturn]] void refuseOpening(const std::filesystem::path& shownAs, const std::wstring& path,
                                DWORD error) {
  if (error == ERROR_ACCESS_DENIED) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      throw FileError(FileError::Operation::Open, shownAs, errorCodeOf(EISDIR),
                      notRegularFileReason(std::filesystem::file_type::directory));
    }
  }
  throw windowsError(FileError::Operation::Open, shownAs, error);
}

HANDLE opened(const std::filesystem::path& shownAs, const std::wstring& path, bool follow) {
  OwnedHandle handle = openPath(path, Opening::Read, follow);
  if (!handle.valid()) refuseOpening(shownAs, path, ::GetLastError());
  return handle.release();
}

// A device's name is refused by the one table of them, whatever the system
// would make of it (Wine opens CONIN$ in a folder as a file's name).
void refuseDevice(const std::filesystem::path& shownAs, std::wstring_view name) {
  if (isDeviceName(name)) {
    throw FileError(FileError::Operation::Open, shownAs, errorCodeOf(EINVAL),
                    notRegularFileReason(std::filesystem::file_type::character));
  }
}

}  // namespace

InputFile::InputFile(const std::filesystem::path& path) : path_(path) {
  if (path.has_filename()) refuseDevice(path, path.filename().native());
  takeOpened(nativeOf(opened(path, longPathOf(path), true)));
}

InputFile::InputFile(const Folder& folder, const std::string& name,
                     const std::filesystem::path& shownAs, InputLinks links)
    : path_(shownAs) {
  refuseDevice(shownAs, wideOf(name));
  if (name == "." || name == "..") {  // which a long path would take as names
    throw FileError(FileError::Operation::Open, shownAs, errorCodeOf(EISDIR),
                    notRegularFileReason(std::filesystem::file_type::directory));
  }
  const std::wstring path = entryPathOf(folder, name);
  if (links == InputLinks::Follow) {
    takeOpened(nativeOf(opened(shownAs, path, true)));
    return;
  }
  OwnedHandle entry(opened(shownAs, path, false));
  const auto facts = factsOfHandle(entry.get());
  if (facts && facts->link) {
    // A link: followed only as far as it may be, and the file it ends at
    // opened as itself.
    entry.reset();
    const Folder::Target target = folder.follow(name, shownAs, FileError::Operation::Open);
    if (!target.exists)
      throw windowsError(FileError::Operation::Open, shownAs, ERROR_FILE_NOT_FOUND);
    entry.reset(opened(shownAs, entryPathOf(target.folder, target.name), false));
  }
  takeOpened(nativeOf(entry.release()));
}

void InputFile::takeOpened(NativeHandle handle) {
  handle_ = handle;
  OwnedHandle owned(handleOf(handle));
  const DWORD kind = ::GetFileType(owned.get());
  if (kind != FILE_TYPE_DISK) {
    // NUL, CON, a COM port, a pipe: nothing that ends as a file does.
    handle_ = kNoHandle;
    const auto type = kind == FILE_TYPE_PIPE ? std::filesystem::file_type::fifo
                                             : std::filesystem::file_type::character;
    throw FileError(FileError::Operation::Open, path_, errorCodeOf(EINVAL),
                    notRegularFileReason(type));
  }
  const auto facts = factsOfHandle(owned.get());
  if (!facts) {
    handle_ = kNoHandle;
    throwLastError(FileError::Operation::Open, path_);
  }
  if ((facts->info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    handle_ = kNoHandle;
    throw FileError(FileError::Operation::Open, path_, errorCodeOf(EISDIR),
                    notRegularFileReason(std::filesystem::file_type::directory));
  }
  permissions_ = modeOf(*facts) & 07777;
  opened_ = versionOf(*facts);
  links_ = facts->info.nNumberOfLinks;
  owned.release();
}

InputFile::~InputFile() {
  if (handle_ != kNoHandle) ::CloseHandle(handleOf(handle_));
}

namespace {

// The most one ReadFile is asked for: its count is 32 bits.
constexpr std::size_t kLargestRead = std::size_t{1} << 30;

// Reads at offset (the file's position when none) until size bytes arrived
// or the file ends; returns the count read.
std::size_t readUntil(HANDLE handle, const std::filesystem::path& path, void* buffer,
                      std::size_t size, const std::uint64_t* offset) {
  auto* out = static_cast<char*>(buffer);
  std::size_t done = 0;
  while (done < size) {
    const auto ask = static_cast<DWORD>(std::min(size - done, kLargestRead));
    OVERLAPPED at{};
    if (offset != nullptr) {
      const std::uint64_t where = *offset + done;
      at.Offset = static_cast<DWORD>(where);
      at.OffsetHigh = static_cast<DWORD>(where >> 32);
    }
    DWORD got = 0;
    if (!::ReadFile(handle, out + done, ask, &got, offset != nullptr ? &at : nullptr)) {
      const DWORD error = ::GetLastError();
      if (error == ERROR_HANDLE_EOF) break;
      throw windowsError(FileError::Operation::Read, path, error);
    }
    if (got == 0) break;
    done += got;
  }
  return done;
}

}  // namespace

std::size_t InputFile::read(void* buffer, std::size_t size) {
  return readUntil(handleOf(handle_), path_, buffer, size, nullptr);
}

// ReadFile with an offset moves the file's position, which read() goes on
// from: the position is put back, so that readAt() leaves it as it was.
// Threads reading parts of one file each use readAt() alone, whose offsets
// do not depend on the position.
std::size_t InputFile::readAt(void* buffer, std::size_t size, std::uint64_t offset) const {
  LARGE_INTEGER position{};
  const HANDLE handle = handleOf(handle_);
  ::SetFilePointerEx(handle, LARGE_INTEGER{}, &position, FILE_CURRENT);
  const std::size_t done = readUntil(handle, path_, buffer, size, &offset);
  ::SetFilePointerEx(handle, position, nullptr, FILE_BEGIN);
  return done;
}

void InputFile::checkUnchanged() const {
  const auto facts = factsOfHandle(handleOf(handle_));
  if (!facts) throwLastError(FileError::Operation::Read, path_);
  const FileVersion version = versionOf(*facts);
  const bool unchanged = version.size == opened_.size &&
                         version.modifiedNanoseconds == opened_.modifiedNanoseconds &&
                         (version.changedNanoseconds == opened_.changedNanoseconds ||
                          facts->info.nNumberOfLinks != links_);
  if (!unchanged) {
    throw FileError(FileError::Operation::Read, path_, errorCodeOf(EIO),
                    "the file changed while it was read");
  }
}

}  // namespace files
