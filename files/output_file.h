// An output that appears only when it is complete. Part of the file layer
// (file_io.h lists its headers): the policy of its writes and of commit()
// is output_file.cpp, the system's steps under it output_file_posix.cpp and
// output_file_windows.cpp.
#ifndef FILES_OUTPUT_FILE_H_
#define FILES_OUTPUT_FILE_H_

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "files/aligned_writer.h"
#include "files/byte_sink.h"
#include "files/folder.h"
#include "files/readers.h"

namespace files {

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
class OutputFile final : public ByteSink {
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
  ~OutputFile() override;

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
  // next write or commit(): AlignedWriter), which the page cache also fills
  // faster. On Windows the least size alone is allocated, and the writes go
  // as they come.
  void reserve(std::uint64_t size) override;
  void write(const void* data, std::size_t size) override;
  void commit() override;

  // After commit(): how many other names (hard links) the replaced file had.
  // They keep its earlier bytes; only this name holds the new file.
  std::uint64_t otherNamesOfReplaced() const { return otherNames_; }

  // What the system holds of the file: its handles, its names, what it will
  // replace. Opaque here; each system's output_file_*.cpp defines it, and
  // its end removes a file that was never committed.
  struct Native;

 private:
  struct NativeEnd {
    void operator()(Native* native) const;
  };
  using NativePart = std::unique_ptr<Native, NativeEnd>;

  OutputFile(std::filesystem::path target, const OutputOptions& options, NativePart native);

  // The system's steps (output_file_*.cpp), in the order reserve(), write()
  // and commit() take them.
  void allocateAhead(std::uint64_t leastSize);  // reserve()'s, and whether writes align
  void makeRoomFor(std::uint64_t end);          // before a write that ends at end
  void writeAll(std::span<const AlignedWriter::Piece> pieces);
  void giveBackUnwritten();  // the space allocated past the last byte
  // Looks at the file the output is to replace, refusing what may not be
  // replaced, gives the new file what it keeps of it and sets otherNames_;
  // whether there is one.
  bool takeOverReplaced();
  void syncData();                 // Durability::Synced: the bytes on the disk
  void putInPlace(bool replaces);  // the file closed and given its name
  void syncFolder();               // Durability::Synced: the name on the disk

  std::filesystem::path target_;  // as given, for messages
  OutputOptions options_;
  NativePart native_;
  bool inPlace_ = false;  // standard output, written where it stands
  AlignedWriter writer_;
  bool committed_ = false;
  std::uint64_t otherNames_ = 0;
};

}  // namespace files

#endif  // FILES_OUTPUT_FILE_H_
