// Streaming conversion of a recorder file to its text form (or another
// RecordFormat, record_format.h). Memory use is a fixed few MiB whatever the
// file's size: records are read, formatted and written a block at a time.
#ifndef RECORDER_CONVERTER_H_
#define RECORDER_CONVERTER_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "recorder/file_io.h"
#include "recorder/layout.h"
#include "recorder/record_format.h"
#include "recorder/stream_input.h"
#include "recorder/text_format.h"  // textFormat(), the default

namespace recorder {

// Called on the converting thread each time a block of records has been
// written, with the records written so far and the total (0 for a stream,
// whose total is known only at its end). Blocks are written in file order, by
// either of the conversion's two threads, and reported once each.
using ProgressFn = std::function<void(std::uint64_t done, std::uint64_t total)>;

// Records converted per block: large enough that system calls and the hand-over
// between the two converting threads cost nothing per record (twice as many
// blocks of half the size took 5% longer to a file), small enough that
// progress is reported many times a second and that a block's records and its
// text of typical or random lines (1.9 and 2.0 MB) fit one 2 MiB huge page
// together: each page of memory a process uses for the first time costs it
// (the development machine's VM took 1 to 2 ms to clear a huge page).
inline constexpr std::size_t kRecordsPerBlock = 14336;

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

// What one conversion of a whole file did.
struct ConversionSummary {
  std::uint64_t recordsRead = 0;
  RecordTally tally;
  std::uint64_t trailingBytes = 0;       // after the last whole record: not read
  std::uint64_t missingHeaderBytes = 0;  // of a file shorter than the header
};

class BlockPipeline;

// Converts recorder files one after another with the same buffers, and the
// same helper thread, so that a run over many small files pays for them once.
// A file of one block or less is formatted and written on the calling thread:
// handing a single block to another thread only adds the hand-over. Not for
// use by two threads at a time; one Converter per thread.
class Converter {
 public:
  explicit Converter(const RecordFormat& format = textFormat());
  ~Converter();
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // Writes the header and every record the reader has not yet read into
  // output in the format, and commits output unless the input changed
  // meanwhile. The reader is opened by the caller, who can so report an input
  // that cannot be read before creating its output.
  ConversionSummary convert(RecorderReader& reader, OutputFile& output,
                            const ProgressFn& progress = {});

 private:
  RecordTally writeConverted(RecorderReader& reader, OutputFile& output,
                             const ProgressFn& progress);
  BlockPipeline& pipeline();
  std::uint8_t* records(std::size_t thread) const;  // thread 0 or 1's block of records
  char* text(std::size_t slot) const;               // text buffer 0..3

  const RecordFormat& format_;
  const std::size_t textBytes_;    // a text buffer's size
  const std::size_t threadBytes_;  // a thread's records and text buffer, in whole huge pages
  IoBuffer storage_;
  std::unique_ptr<BlockPipeline> pipeline_;  // started by the first file that needs it
};

// One conversion with a Converter of its own.
ConversionSummary convertFile(RecorderReader& reader, OutputFile& output,
                              const RecordFormat& format = textFormat(),
                              const ProgressFn& progress = {});

// The same for the recorder file at input.
ConversionSummary convertFile(const std::filesystem::path& input, OutputFile& output,
                              const RecordFormat& format = textFormat(),
                              const ProgressFn& progress = {});

}  // namespace recorder

#endif  // RECORDER_CONVERTER_H_
