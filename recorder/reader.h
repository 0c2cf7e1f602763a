// A recorder file read record by record: a file on disk, whose size,
// RecordCount and header are known on opening, a stream whose records
// arrive as they come, or a compressed file read through its decompressor.
// What the window, rec2txt and the Python module read recorder files with;
// a RecordSource (record_source.h) to the converter. The part of recorder/
// that reads files (the target recorder_reader), over the file layer.
#ifndef RECORDER_READER_H_
#define RECORDER_READER_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "files/input_file.h"
#include "files/readers.h"
#include "files/stream_input.h"
#include "recorder/compressed_input.h"
#include "recorder/compression.h"
#include "recorder/layout.h"
#include "recorder/record_source.h"

namespace recorder {

// An open recorder file: its size, RecordCount and header are known on
// opening; records are then read in file order. Or a recorder file arriving as
// a stream: its header is read on opening and its records as they come, and
// its size and RecordCount are what has been read so far, final at its end.
// Or a compressed recorder file, named so (compression.h: day1.rec.gz), read
// as a stream of its decompressed bytes, but with what a file has: its
// permissions, its version, checkUnchanged; its size and RecordCount are
// known on opening where its format stores them (storedSize), as a
// stream's otherwise.
class RecorderReader final : public RecordSource {
 public:
  // Throws files::FileError when the file cannot be opened, is not a regular file,
  // or cannot be read, and when its name is that of a compressed format
  // this build does not read or its data is corrupt.
  explicit RecorderReader(const std::filesystem::path& path);
  // The same for a file already opened, read through the decompressor its
  // name calls for (path()).
  explicit RecorderReader(files::InputFile file);
  // Reads the stream's header, waiting for it. Throws files::FileError when a read fails.
  explicit RecorderReader(files::StreamInput stream);

  const std::filesystem::path& path() const;
  // Whether the records are read in order, as they come, by readRecords
  // alone: a stream, or a compressed file through its decompressor.
  bool isStream() const override { return stream_.has_value() || compressed_.has_value(); }
  // The format a compressed file is read through; null for any other.
  const CompressedFormat* compression() const {
    return compressed_ ? &compressed_->format() : nullptr;
  }
  // Whether recordCount() and fileSize() are final from opening on: a
  // file's, and a compressed file's whose size its format stores or
  // countRecords() measured.
  bool countKnown() const override { return !isStream() || knownSize_.has_value(); }
  // The permission bits of the file (the compressed one's), those of a new
  // file (0666) for a stream.
  std::uint32_t permissions() const;
  // Who may read the file (the compressed one), which an output made from
  // it is held to; none for a stream.
  files::ReadersOf readers() const { return stream_ ? files::ReadersOf() : inputFile()->readers(); }
  // Bytes of the recorder file: a compressed file's once decompressed.
  std::uint64_t fileSize() const override;
  std::uint64_t recordCount() const override { return recordCount_; }
  const RecorderHeader& header() const override { return header_; }
  // The compressed or archive format whose signature the first bytes are,
  // of a file or stream read as records (not through a decompressor): one
  // that is likely no recorder file, but compressed under a recorder
  // file's name. Null where they are none.
  const CompressedFormat* signature() const override { return signature_; }

  // Makes recordCount() and fileSize() known: a compressed file whose
  // format stores no size is decompressed once through for them, beside
  // the reading (a reader that must know them before it reads, as Python's
  // does). Nothing for one whose count is known, nor for a stream.
  // Throws files::FileError as readRecords.
  void countRecords();
  // The records there are in all, for progress: recordCount() where it is
  // known; for a compressed file of unknown size an estimate from the share
  // of its compressed bytes decompressed so far, the count at the end; 0
  // for a stream, which has nothing to go by.
  std::uint64_t expectedRecords() const override;

  // Reads up to maxRecords of the records not yet read into buffer
  // (maxRecords * kRecordSize bytes); returns how many, 0 after the last.
  // A file that ends before its RecordCount records (it shrank while being
  // read) is a files::FileError, never a repeat of old buffer contents. Growth after
  // opening is ignored: RecordCount is fixed by the size at opening.
  // A stream gives the whole records that have arrived, waiting until at
  // least one has or the stream ends; a partial record at its end is not
  // given, as the bytes after a file's last whole record are not. A
  // compressed file gives maxRecords until its last; it is a files::FileError where its data is
  // corrupt or cut off, or decompresses to another size than its format stored.
  std::size_t readRecords(std::uint8_t* buffer, std::size_t maxRecords) override;

  // A file's next records, up to maxRecords (none after the last), taken as
  // read without reading them yet, so that threads can take ranges in turn
  // and read each its own at once with readRange: readRecords is the two in
  // one. For a file only: a stream is read in order, as it comes.
  RecordRange takeRecords(std::size_t maxRecords) override;
  // Reads the records of a range takeRecords gave into buffer; may be called
  // by several threads at a time. A files::FileError as readRecords.
  void readRange(const RecordRange& range, std::uint8_t* buffer) const override;

  // Records read so far, or skipped by seekRecord: the index of the next one.
  std::uint64_t position() const override { return recordsRead_; }
  // Makes record index (at most recordCount()) the next one read, forwards or
  // back, so that a part of a large file is read without reading what lies before it.
  // A compressed file is decompressed up to it (from its start again, to go
  // back). A stream is read in order only: a files::FileError.
  void seekRecord(std::uint64_t index);
  // Throws files::FileError when the file was changed since it was opened (its
  // size, modification or change time differ): its records may mix old and
  // new bytes. See files::InputFile::checkUnchanged. A stream is read once, as it
  // comes, and has nothing to compare.
  void checkUnchanged() const override {
    if (const files::InputFile* file = inputFile()) file->checkUnchanged();
  }
  // The file as it was when opened (the compressed one); all zero for a stream.
  files::FileVersion version() const {
    const files::InputFile* file = inputFile();
    return file ? file->version() : files::FileVersion{};
  }

 private:
  const files::InputFile* inputFile() const {
    return file_ ? &*file_ : compressed_ ? &compressed_->file() : nullptr;
  }
  void readExactly(void* buffer, std::size_t size, std::uint64_t offset) const;
  std::size_t readSome(std::uint8_t* buffer, std::size_t size);
  void readStreamHeader();
  std::size_t readStreamRecords(std::uint8_t* buffer, std::size_t maxRecords);
  void endOfStream();
  void finishKnownSize();
  [[noreturn]] void failSize(std::uint64_t size) const;

  std::optional<files::InputFile> file_;
  std::optional<files::StreamInput> stream_;
  std::optional<CompressedInput> compressed_;
  // A compressed file's size once decompressed, where known before reading it.
  std::optional<std::uint64_t> knownSize_;
  RecorderHeader header_;
  const CompressedFormat* signature_ = nullptr;
  std::uint64_t recordCount_ = 0;
  std::uint64_t recordsRead_ = 0;
  // A stream's bytes read so far, and the start of a record that has not
  // arrived whole yet.
  std::uint64_t streamBytes_ = 0;
  bool streamEnded_ = false;
  std::array<std::uint8_t, kRecordSize> partial_{};
  std::size_t partialSize_ = 0;
};

}  // namespace recorder

#endif  // RECORDER_READER_H_
