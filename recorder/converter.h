// Streaming conversion of a recorder file to its text form (or another
// RecordFormat). Memory use is a fixed few MiB whatever the file's size:
// records are read, formatted and written a block at a time.
#ifndef RECORDER_CONVERTER_H_
#define RECORDER_CONVERTER_H_

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "recorder/file_io.h"
#include "recorder/layout.h"

namespace recorder {

// Called after each block of records with the records written so far and the total.
using ProgressFn = std::function<void(std::uint64_t done, std::uint64_t total)>;

// Records converted per block: large enough that system calls and the hand-over
// to the writing thread cost nothing per record, small enough that progress is
// reported many times a second and the buffers (the records and four blocks of
// text) stay near 4 MiB.
inline constexpr std::size_t kRecordsPerBlock = 8192;

// What a conversion met in the records it read.
struct RecordTally {
  std::uint64_t written = 0;              // records that reached the output
  std::uint64_t samplesWithoutValue = 0;  // in the records written
  std::uint64_t invalidTimestamps = 0;    // records whose clock fields name no real moment
  std::uint64_t outsideRange = 0;         // records with a real moment left out by a time range
};

// One output format of the streaming conversion. Implementations do not change
// once built, so one object may serve several conversions at the same time.
class RecordFormat {
 public:
  virtual ~RecordFormat() = default;

  // The text before the first record.
  virtual std::string headerText(const RecorderHeader& header) const = 0;
  // Bytes formatRecords may touch when given count records.
  virtual std::size_t bufferSize(std::size_t count) const = 0;
  // Formats count records (count * kRecordSize bytes at records) into out,
  // counts them in tally, and returns the end of the text written.
  virtual char* formatRecords(const std::uint8_t* records, std::size_t count, char* out,
                              RecordTally& tally) const = 0;
};

// The fixed-column text of text_format.h. Counting samples without value and
// invalid timestamps adds nearly a third to the text's formatting work, so it is
// done only with countDetails; otherwise the tally holds the records written.
const RecordFormat& textFormat(bool countDetails = false);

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

 private:
  void readExactly(void* buffer, std::size_t size);

  InputFile file_;
  RecorderHeader header_;
  std::uint64_t recordCount_ = 0;
  std::uint64_t recordsRead_ = 0;
};

// Writes the header text and all records the reader has not yet read in format.
RecordTally writeConverted(RecorderReader& reader, OutputFile& out, const RecordFormat& format,
                           const ProgressFn& progress = {});

// Writes the header line and the lines of all records the reader has not yet
// read; returns the number of record lines written.
std::uint64_t writeConvertedText(RecorderReader& reader, OutputFile& out,
                                 const ProgressFn& progress = {});

// Converts the recorder file at input into output and commits it.
std::uint64_t convertFile(const std::filesystem::path& input, OutputFile& output,
                          const ProgressFn& progress = {});

// What one conversion of a whole file did.
struct ConversionSummary {
  std::uint64_t recordsRead = 0;
  RecordTally tally;
  std::uint64_t trailingBytes = 0;        // after the last whole record: not read
  std::uint64_t missingHeaderBytes = 0;   // of a file shorter than the header
};

// Converts the recorder file at input into output in format and commits it.
ConversionSummary convertFile(const std::filesystem::path& input, OutputFile& output,
                              const RecordFormat& format, const ProgressFn& progress = {});

// The same from a reader opened by the caller, who can so report an input that
// cannot be read before creating its output.
ConversionSummary convertFile(RecorderReader& reader, OutputFile& output,
                              const RecordFormat& format, const ProgressFn& progress = {});

}  // namespace recorder

#endif  // RECORDER_CONVERTER_H_
