// Files as the converter needs them: an input that is refused unless it is a
// regular file, and an output that appears only when it is complete.
// This is the one place that speaks to the operating system directly. Names
// given as std::string (a folder's entries, a name in a folder) are text as
// path_text.h has it: on Windows UTF-8.
#ifndef FILES_FILE_IO_H_
#define FILES_FILE_IO_H_

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "files/native_handle.h"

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
  // Why, without the operation and the file: the detail given, or the
  // code's message.
  const std::string& reason() const { return reason_; }

 private:
  Operation operation_;
  std::filesystem::path path_;
  std::error_code code_;
  std::string reason_;
};

// Whether a symbolic link may be followed for the user running: a link
// belongs to whoever made it, and only the running user's own links and
// root's are taken at their word. Another user's link in a folder they can
// write could otherwise send what this process reads or writes anywhere its
// rights reach (the kernel's protected_symlinks rule, applied everywhere).
// The reason a link of that owner is not followed; empty when it may be.
std::string untrustedLinkReason(std::uint32_t owner);

// Who may read a file: its owner, group, permission bits and access ACL as
// they were when it was opened. An output made from the file is held to
// them, so that its text reaches no one the file kept out, also through a
// file someone planted at the output's name (OutputOptions::readers). What
// each system keeps of it is its own; only the file layer looks inside.
struct Readers;
using ReadersOf = std::shared_ptr<const Readers>;

// Why output, an existing file, may not take the text of input: it belongs
// to another user, who may not read input (see OutputOptions::readers).
// Empty when it may, or when either cannot be looked at (creating the output
// then decides).
std::string plantedOutputRefusal(const std::filesystem::path& input,
                                 const std::filesystem::path& output);

// A folder held open: what is done in it stays there whatever becomes of
// the path that led to it, also when a folder on that path is swapped for
// a link meanwhile.
class Folder {
 public:
  // The folder at path, following links as the path gives them, as a folder
  // named by the user is; an empty path is the working folder. Throws a
  // FileError of operation, naming path.
  static Folder open(const std::filesystem::path& path, FileError::Operation operation);
  // The folder at path as a place outputs are written into (rec2txt's -d):
  // the folders on the way followed as the path gives them, but a link at
  // its last part only when it may be followed (untrustedLinkReason), as a
  // link at an output's own name is.
  static Folder openForOutputs(const std::filesystem::path& path, FileError::Operation operation);

  Folder(Folder&& other) noexcept;
  Folder& operator=(Folder&& other) noexcept;
  ~Folder();

  // The folder at the relative path below this one, reached without
  // following any link on the way: a link there is refused. shownAs names it
  // in errors.
  Folder beneath(const std::filesystem::path& below, const std::filesystem::path& shownAs) const;
  // The same, making the folders that are missing; errors are Create errors.
  Folder makeBeneath(const std::filesystem::path& below,
                     const std::filesystem::path& shownAs) const;

  enum class EntryType { Regular, Directory, Link, Other };
  struct Entry {
    std::string name;
    EntryType type = EntryType::Other;
  };
  // The folder's entries, "." and ".." left out. Throws a Read FileError
  // naming shownAs.
  std::vector<Entry> entries(const std::filesystem::path& shownAs) const;

  // What an entry that is a symbolic link leads to, for deciding on it
  // before it is opened.
  struct LinkFacts {
    std::string refusal;  // why it is not followed (untrustedLinkReason); empty when it may be
    std::filesystem::file_type target = std::filesystem::file_type::not_found;
  };
  LinkFacts linkFacts(const std::string& name) const;

  // Where the entry name leads when the links at it are followed: the folder
  // of the entry they end at, and its name there. Only links that may be
  // followed are (untrustedLinkReason), those met in a link's text too; the
  // first that may not, a loop, or a folder on the way that cannot be
  // opened ends it with a FileError of operation naming shownAs. Each link
  // is looked at and read on its folder's handle, and a folder of the way
  // entered only if it is still a folder, so nothing is decided on one
  // look-up of a path and done on another.
  struct Target;
  Target follow(const std::string& name, const std::filesystem::path& shownAs,
                FileError::Operation operation) const;

  // Takes handle, a folder's, over.
  static Folder adopt(NativeHandle handle) { return Folder(handle); }
  NativeHandle handle() const { return handle_; }
  // Gives the handle up to the caller, who closes it.
  NativeHandle releaseHandle() { return std::exchange(handle_, kNoHandle); }

 private:
  explicit Folder(NativeHandle handle) : handle_(handle) {}
  NativeHandle handle_ = kNoHandle;
};

struct Folder::Target {
  Folder folder;
  std::string name;
  bool exists = false;    // the entry at the end is there (a missing one is a link to nothing)
  bool followed = false;  // name was a link
  std::uint32_t mode = 0;  // the entry's kind and permission bits (stat's st_mode), where it exists
  std::uint32_t owner = 0;  // the entry's owner, where it exists (as FileFacts::owner)
};

// How an input's own name is taken when it is a symbolic link.
enum class InputLinks {
  Follow,         // a file named by the user: followed as given
  FollowTrusted,  // an entry found in a folder: only the user's own or root's links
};

// A regular file opened for reading. Opening never blocks: a FIFO or a device
// is refused instead of waited on.
// What tells one version of a file from another, as a reader sees it: its
// size and the times of its last modification and status change, in
// nanoseconds since 1970 (the st_size, st_mtime_ns and st_ctime_ns of stat).
struct FileVersion {
  std::uint64_t size = 0;
  std::int64_t modifiedNanoseconds = 0;
  std::int64_t changedNanoseconds = 0;

  bool operator==(const FileVersion&) const = default;
};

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

// What an output may take the place of when it is committed.
enum class Existing {
  // An existing regular file of that name is replaced, keeping its owner,
  // group, mode, ACL and user extended attributes as far as readers allow
  // (OutputOptions::readers). A symbolic link of the
  // user running or of root is followed and its target replaced, the link
  // kept; another user's link, and a link to nothing, are refused.
  Replace,
  // Nothing that has the name is replaced, whether it was there before the
  // output was created or appeared meanwhile: commit() then fails with
  // std::errc::file_exists (create() does not look first: callers that must
  // not convert in vain look before, as rec2txt's plan does).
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
  // The permission bits of a new file, less the umask; a replaced file
  // keeps its own. The bits of the input it is made from, so that the
  // output is readable by no more people than the input.
  std::uint32_t newFileMode = 0666;
  // Who may read the input, where it is a file: a file replaced at the
  // output's name keeps its owner only if that owner may read the input too
  // (another user's file is refused otherwise, naming them), and its mode
  // and ACL only as far as they give no one else read access. Where the
  // file system keeps no owners or modes (FAT, exFAT), what it keeps is
  // kept. Null (standard input) holds nothing back.
  ReadersOf readers;
};

// The permission bits of a new output made from a file of inputMode: its
// read and write bits, and write for the owner, who may then replace it
// again; text is no program, so no execute bits.
std::uint32_t outputModeFor(std::uint32_t inputMode);

// Where converted bytes go. A file target is written to a temporary file in
// its folder and takes its name only in commit(), so a failure leaves no
// partial file and an earlier file of that name untouched; the temporary file
// is removed when the object is destroyed uncommitted.
//
// The temporary file has no name at all where the file system offers that
// (O_TMPFILE): a crash or a kill then leaves nothing. Elsewhere it is a hidden
// file, ".NAME.rec<host><boot>-<pid>-<random>.tmp", which any signal that ends
// the process (SIGINT, SIGTERM, SIGPIPE, ...) removes before the process ends
// by the signal, and which a later
// run in that folder removes once its writer is known to be gone (see
// docs/reliability.md). SIGXFSZ is ignored from the first output on, so that
// a write past the file-size limit is an error reported like a full disk.
// On Windows the temporary file is that hidden file from the start, marked
// for deletion while it is written, so that the system removes it however
// the process ends (docs/reliability.md, "On Windows").
//
// Only a regular file is replaced: a directory, device, FIFO or socket at the
// target (also through a link) is refused as a Create error, as is a file this
// process may not write. Standard output is written in place.
class OutputFile {
 public:
  static OutputFile create(const std::filesystem::path& target, const OutputOptions& options);
  // The file name in folder; target names it in errors.
  static OutputFile create(const Folder& folder, const std::string& name,
                           const std::filesystem::path& target, const OutputOptions& options);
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
  // (bench/README.md). Where the least size does not fit (no room, or the
  // quota), throws that Write FileError at once; where the file system
  // cannot allocate (no such support), the writes go on without and report
  // what fails. commit() gives back the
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
  OutputFile(std::filesystem::path target, NativeHandle handle);
  void discard() noexcept;
  bool applyMetadataOfReplaced();  // whether there is a file it replaces
  bool linkToOwnName();
  void putInPlace();
  int allocateTo(std::uint64_t end);  // 0, or the system's error that kept it from allocating

  std::filesystem::path target_;  // as given, for messages
  OutputOptions options_;
  NativeHandle folder_ = kNoHandle;  // the folder the file goes into; none for standard output
  std::string name_;        // its name there (a link's target, followed)
  std::string hiddenName_;  // the temporary file's name while it has one
  int slot_ = -1;           // its entry among the names a signal removes
  NativeHandle handle_ = kNoHandle;
  bool unnamed_ = false;          // a file that has no name yet (O_TMPFILE), or none that lasts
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

#endif  // FILES_FILE_IO_H_
