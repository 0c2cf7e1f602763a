// Streaming conversion of a recorder file to its text form (or another
// RecordFormat, record_format.h). Memory use is a fixed few MiB whatever the
// file's size: records are read, formatted and written a block at a time.
#ifndef RECORDER_CONVERTER_H_
#define RECORDER_CONVERTER_H_

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>

#include "recorder/file_io.h"
#include "recorder/layout.h"
#include "recorder/record_format.h"
#include "recorder/text_format.h"  // textFormat(), the default

namespace recorder {

// Called each time a block of records has been formatted and queued for
// writing, with the records queued so far and the total: it tracks the work
// done, while the last blocks may still be on their way to the file. Once
// convertFile returns, every record it reported is written.
using ProgressFn = std::function<void(std::uint64_t done, std::uint64_t total)>;

// Records converted per block: large enough that system calls and the hand-over
// to the writing thread cost nothing per record, small enough that progress is
// reported many times a second and the buffers (the records and four blocks of
// text) stay near 4 MiB.
inline constexpr std::size_t kRecordsPerBlock = 8192;

// An open recorder file: its size, RecordCount and header are known on
// opening; records are then read in file order.
class RecorderReader {
 public:
  // Throws FileError when the file cannot be opened, is not a regular file,
  // or cannot be read.
  explicit RecorderReader(const std::filesystem::path& path);

  const std::filesystem::path& path() const { return file_.path(); }
  std::uint64_t fileSize() const { return file_.size(); }
  std::uint64_t recordCount() const { return recordCount_; }
  const RecorderHeader& header() const { return header_; }

  // Reads up to maxRecords of the records not yet read into buffer
  // (maxRecords * kRecordSize bytes); returns how many, 0 after the last.
  // A file that ends before its RecordCount records (it shrank while being
  // read) is a FileError, never a repeat of old buffer contents. Growth after
  // opening is ignored: RecordCount is fixed by the size at opening.
  std::size_t readRecords(std::uint8_t* buffer, std::size_t maxRecords);

  // Records read so far, or skipped by seekRecord: the index of the next one.
  std::uint64_t position() const { return recordsRead_; }
  // Makes record index (at most recordCount()) the next one read, forwards or
  // back, so that a part of a large file is read without reading what lies before it.
  void seekRecord(std::uint64_t index);
  // Throws FileError when the file was changed since it was opened (its
  // size, modification or change time differ): its records may mix old and
  // new bytes. See InputFile::checkUnchanged.
  void checkUnchanged() const { file_.checkUnchanged(); }

 private:
  void readExactly(void* buffer, std::size_t size);

  InputFile file_;
  RecorderHeader header_;
  std::uint64_t recordCount_ = 0;
  std::uint64_t recordsRead_ = 0;
};

// What one conversion of a whole file did.
struct ConversionSummary {
  std::uint64_t recordsRead = 0;
  RecordTally tally;
  std::uint64_t trailingBytes = 0;        // after the last whole record: not read
  std::uint64_t missingHeaderBytes = 0;   // of a file shorter than the header
};

// Writes the header and every record the reader has not yet read into output
// in format, and commits output unless the input changed meanwhile. The reader is opened by the caller, who can so
// report an input that cannot be read before creating its output.
ConversionSummary convertFile(RecorderReader& reader, OutputFile& output,
                              const RecordFormat& format = textFormat(),
                              const ProgressFn& progress = {});

// The same for the recorder file at input.
ConversionSummary convertFile(const std::filesystem::path& input, OutputFile& output,
                              const RecordFormat& format = textFormat(),
                              const ProgressFn& progress = {});

}  // namespace recorder

#endif  // RECORDER_CONVERTER_H_
