// Files as the converter needs them: an input that is refused unless it is a
// regular file, and an output that appears only when it is complete.
// This is the one place that speaks to the operating system directly.
#ifndef RECORDER_FILE_IO_H_
#define RECORDER_FILE_IO_H_

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>

struct iovec;

namespace recorder {

// Memory for blocks on their way between files and formatting: size bytes,
// left uninitialised (zeroing would touch every page even for a file of a few
// records), in transparent huge pages where the system offers them: a few page
// faults instead of one per 4 KiB, and few TLB misses while the formatting and
// the kernel's copies walk it.
class IoBuffer {
 public:
  static constexpr std::size_t kHugePage = std::size_t{2} << 20;
  // size rounded up to whole huge pages.
  static constexpr std::size_t wholeHugePages(std::size_t size) {
    return (size + kHugePage - 1) / kHugePage * kHugePage;
  }

  explicit IoBuffer(std::size_t size);
  std::uint8_t* data() const { return data_.get(); }

 private:
  struct Free {
    void operator()(std::uint8_t* p) const;
  };
  std::unique_ptr<std::uint8_t[], Free> data_;
};

// A failed file operation, naming the file and the reason.
class FileError : public std::runtime_error {
 public:
  enum class Operation { Open, Read, Create, Write, Commit };

  FileError(Operation operation, std::filesystem::path path, std::error_code code,
            const std::string& detail = {});

  Operation operation() const { return operation_; }
  const std::filesystem::path& path() const { return path_; }
  std::error_code code() const { return code_; }

 private:
  Operation operation_;
  std::filesystem::path path_;
  std::error_code code_;
};

// A regular file opened for reading. Opening never blocks: a FIFO or a device
// is refused instead of waited on.
class InputFile {
 public:
  explicit InputFile(const std::filesystem::path& path);
  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&&) = delete;
  ~InputFile();

  const std::filesystem::path& path() const { return path_; }
  std::uint64_t size() const { return size_; }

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
  int fd_ = -1;
  std::uint64_t size_ = 0;
  struct timespec modified_ {};
  struct timespec changed_ {};
  std::uint64_t links_ = 0;
};

// What an output may take the place of when it is committed.
enum class Existing {
  // An existing regular file of that name is replaced, keeping its owner,
  // group, mode, ACL and user extended attributes; a symbolic link is
  // followed and its target replaced (or created, when missing), the link
  // kept.
  Replace,
  // Nothing that has the name is replaced, also what appeared after the
  // output was created: commit() then fails with std::errc::file_exists.
  Keep,
};

// Whether commit() waits until the file and its folder entry are on the disk.
enum class Durability {
  Synced,  // fsync of the data before it takes its name, of the folder after
  Cached,  // left to the system's write-back (a power loss can lose the file)
};

struct OutputOptions {
  Existing existing = Existing::Replace;
  Durability durability = Durability::Synced;
  // Always write through a named temporary file, as on file systems that
  // offer no unnamed ones (FAT, older NFS); lets the tests reach that path.
  bool namedTemporary = false;
};

// Where converted bytes go. A file target is written to a temporary file in
// its folder and takes its name only in commit(), so a failure leaves no
// partial file and an earlier file of that name untouched; the temporary file
// is removed when the object is destroyed uncommitted.
//
// The temporary file has no name at all where the file system offers that
// (O_TMPFILE): a crash or a kill then leaves nothing. Elsewhere it is a hidden
// file, ".NAME.rec<host><boot>-<pid>-<random>.tmp", which a SIGINT, SIGTERM or
// SIGHUP removes before the process ends by the signal, and which a later
// run in that folder removes once its writer is known to be gone (see
// docs/reliability.md). SIGXFSZ is ignored from the first output on, so that
// a write past the file-size limit is an error reported like a full disk.
//
// Only a regular file is replaced: a directory, device, FIFO or socket at the
// target (also through a link) is refused as a Create error, as is a file this
// process may not write. Standard output is written in place.
class OutputFile {
 public:
  static OutputFile create(const std::filesystem::path& target, const OutputOptions& options);
  // create() with Existing::Replace.
  static OutputFile replacing(const std::filesystem::path& target,
                              Durability durability = Durability::Synced);
  static OutputFile standardOutput();

  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&&) = delete;
  ~OutputFile();

  const std::filesystem::path& path() const { return target_; }
  // Before the first write of a large output: has the file system allocate
  // its space ahead of the writes, at least size bytes at once, then in steps
  // as the writes reach the end of what is allocated. Filling allocated space
  // costs it less than allocating page by page as the bytes arrive
  // (bench/README.md). Where it cannot (no such support, or no room), the
  // writes go on without and report what fails. commit() gives back the
  // space allocated and not written. From then on the writes start and end
  // on 64 KiB boundaries of the file (the bytes past the last one wait for the
  // next write or commit()), which the page cache also fills faster.
  void reserve(std::uint64_t size);
  void write(const void* data, std::size_t size);
  void commit();

  // After commit(): how many other names (hard links) the replaced file had.
  // They keep its earlier bytes; only this name holds the new file.
  std::uint64_t otherNamesOfReplaced() const { return otherNames_; }

 private:
  OutputFile(std::filesystem::path target, int fd);
  void discard() noexcept;
  bool applyMetadataOfReplaced();  // whether there is a file it replaces
  bool linkToOwnName();
  void putInPlace();
  void allocateTo(std::uint64_t end);
  void writeFully(iovec* parts, int count);

  std::filesystem::path target_;  // as given, for messages
  OutputOptions options_;
  int folderFd_ = -1;       // the folder the file goes into; -1 for standard output
  std::string name_;        // its name there (a link's target, followed)
  std::string hiddenName_;  // the temporary file's name while it has one
  int slot_ = -1;           // its entry among the names a signal removes
  int fd_ = -1;
  bool unnamed_ = false;          // an O_TMPFILE file that has no name yet
  bool nameBeforeClose_ = false;  // close() in this folder reports no write error
  bool committed_ = false;
  std::uint64_t otherNames_ = 0;
  std::uint64_t written_ = 0;    // bytes given to write()
  std::uint64_t allocated_ = 0;  // the file's allocated size after reserve()
  // After reserve() (which commit() then trims the file for): the bytes
  // given after the last 64 KiB boundary of the file, written with the next
  // write or by commit().
  std::unique_ptr<char[]> carry_;
  std::size_t carrySize_ = 0;
};

}  // namespace recorder

#endif  // RECORDER_FILE_IO_H_
