// A regular file opened for reading. Part of the file layer (file_io.h
// lists its headers); input_file_posix.cpp and input_file_windows.cpp speak
// to the system.
#ifndef FILES_INPUT_FILE_H_
#define FILES_INPUT_FILE_H_

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "files/folder.h"
#include "files/native_handle.h"
#include "files/readers.h"

namespace files {

// How an input's own name is taken when it is a symbolic link.
enum class InputLinks {
  Follow,         // a file named by the user: followed as given
  FollowTrusted,  // an entry found in a folder: only the user's own or root's links
};

// What tells one version of a file from another, as a reader sees it: its
// size and the times of its last modification and status change, in
// nanoseconds since 1970 (the st_size, st_mtime_ns and st_ctime_ns of stat).
struct FileVersion {
  std::uint64_t size = 0;
  std::int64_t modifiedNanoseconds = 0;
  std::int64_t changedNanoseconds = 0;

  bool operator==(const FileVersion&) const = default;
};

// A regular file opened for reading. Opening never blocks: a FIFO or a device
// is refused instead of waited on.
class InputFile {
 public:
  explicit InputFile(const std::filesystem::path& path);
  // The entry name in folder; shownAs names it in errors.
  InputFile(const Folder& folder, const std::string& name, const std::filesystem::path& shownAs,
            InputLinks links);
  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&&) = delete;
  ~InputFile();

  const std::filesystem::path& path() const { return path_; }
  std::uint64_t size() const { return opened_.size; }
  // The file's permission bits, for an output that must not be readable by
  // more people than its input.
  std::uint32_t permissions() const { return permissions_; }
  // Who may read it, which an output made from it is held to.
  const ReadersOf& readers() const { return readers_; }
  // The file as it was when opened, to compare with what was planned earlier.
  FileVersion version() const { return opened_; }

  // Reads until size bytes arrived or the file ends; returns the count read.
  std::size_t read(void* buffer, std::size_t size);
  // The same from offset bytes from the start, leaving the place of the next
  // read() as it was: several threads may read their own parts at once.
  std::size_t readAt(void* buffer, std::size_t size, std::uint64_t offset) const;

  // Throws a Read FileError ("changed while it was read") when the file's
  // size, modification time or change time differ from those at opening: a
  // file rewritten in place while it was read would otherwise give a mix of
  // old and new bytes. A change of the change time alone is taken as one
  // when the file still has as many names as before: removing or renaming
  // the file over leaves its bytes as they were, but a rewrite whose
  // modification time was set back does not.
  void checkUnchanged() const;

 private:
  std::filesystem::path path_;
  NativeHandle handle_ = kNoHandle;
  void takeOpened(NativeHandle handle);

  std::uint32_t permissions_ = 0;
  ReadersOf readers_;
  FileVersion opened_;  // the file when opened
  std::uint64_t links_ = 0;
};

}  // namespace files

#endif  // FILES_INPUT_FILE_H_
