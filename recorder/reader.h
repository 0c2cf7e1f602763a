// A recorder file read record by record: a file on disk, whose size,
// RecordCount and header are known on opening, or a stream whose records
// arrive as they come. What the converter, the window and the Python module
// read recorder files with.
#ifndef RECORDER_READER_H_
#define RECORDER_READER_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "files/file_io.h"
#include "files/stream_input.h"
#include "recorder/layout.h"

namespace recorder {

// An open recorder file: its size, RecordCount and header are known on
// opening; records are then read in file order. Or a recorder file arriving as
// a stream: its header is read on opening and its records as they come, and
// its size and RecordCount are what has been read so far, final at its end.
class RecorderReader {
 public:
  // Throws FileError when the file cannot be opened, is not a regular file,
  // or cannot be read.
  explicit RecorderReader(const std::filesystem::path& path);
  // The same for a file already opened.
  explicit RecorderReader(InputFile file);
  // Reads the stream's header, waiting for it. Throws FileError when a read fails.
  explicit RecorderReader(StreamInput stream);

  const std::filesystem::path& path() const;
  bool isStream() const { return stream_.has_value(); }
  // The permission bits of the file, those of a new file (0666) for a stream.
  std::uint32_t permissions() const;
  // Who may read the file, which an output made from it is held to; none
  // for a stream.
  ReadersOf readers() const { return file_ ? file_->readers() : ReadersOf(); }
  std::uint64_t fileSize() const;
  std::uint64_t recordCount() const { return recordCount_; }
  const RecorderHeader& header() const { return header_; }
  // Bytes after the last whole record, which are never read (so far, for a stream).
  std::uint64_t trailingBytes() const {
    const std::uint64_t size = fileSize();
    return size < kHeaderSize ? 0 : size - kHeaderSize - recordCount() * kRecordSize;
  }
  // Header bytes a file shorter than the header lacks; they read as 0.
  std::uint64_t missingHeaderBytes() const {
    return fileSize() < kHeaderSize ? kHeaderSize - fileSize() : 0;
  }

  // Reads up to maxRecords of the records not yet read into buffer
  // (maxRecords * kRecordSize bytes); returns how many, 0 after the last.
  // A file that ends before its RecordCount records (it shrank while being
  // read) is a FileError, never a repeat of old buffer contents. Growth after
  // opening is ignored: RecordCount is fixed by the size at opening.
  // A stream gives the whole records that have arrived, waiting until at
  // least one has or the stream ends; a partial record at its end is not
  // given, as the bytes after a file's last whole record are not.
  std::size_t readRecords(std::uint8_t* buffer, std::size_t maxRecords);

  // Records of a file by their place: count records from index first.
  struct RecordRange {
    std::uint64_t first = 0;
    std::size_t count = 0;
  };
  // A file's next records, up to maxRecords (none after the last), taken as
  // read without reading them yet, so that threads can take ranges in turn
  // and read each its own at once with readRange: readRecords is the two in
  // one. For a file only: a stream is read in order, as it comes.
  RecordRange takeRecords(std::size_t maxRecords);
  // Reads the records of a range takeRecords gave into buffer; may be called
  // by several threads at a time. A FileError as readRecords.
  void readRange(const RecordRange& range, std::uint8_t* buffer) const;

  // Records read so far, or skipped by seekRecord: the index of the next one.
  std::uint64_t position() const { return recordsRead_; }
  // Makes record index (at most recordCount()) the next one read, forwards or
  // back, so that a part of a large file is read without reading what lies before it.
  // A stream is read in order only: a FileError.
  void seekRecord(std::uint64_t index);
  // Throws FileError when the file was changed since it was opened (its
  // size, modification or change time differ): its records may mix old and
  // new bytes. See InputFile::checkUnchanged. A stream is read once, as it
  // comes, and has nothing to compare.
  void checkUnchanged() const {
    if (file_) file_->checkUnchanged();
  }
  // The file as it was when opened; all zero for a stream.
  FileVersion version() const { return file_ ? file_->version() : FileVersion{}; }

 private:
  void readExactly(void* buffer, std::size_t size, std::uint64_t offset) const;
  std::size_t readStreamRecords(std::uint8_t* buffer, std::size_t maxRecords);

  std::optional<InputFile> file_;
  std::optional<StreamInput> stream_;
  RecorderHeader header_;
  std::uint64_t recordCount_ = 0;
  std::uint64_t recordsRead_ = 0;
  // A stream's bytes read so far, and the start of a record that has not
  // arrived whole yet.
  std::uint64_t streamBytes_ = 0;
  std::array<std::uint8_t, kRecordSize> partial_{};
  std::size_t partialSize_ = 0;
};

}  // namespace recorder

#endif  // RECORDER_READER_H_
