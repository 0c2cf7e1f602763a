// Streaming conversion of a recorder file to its text form. Memory use is a
// fixed few hundred KiB whatever the file's size: records are read, formatted
// and written a block at a time.
#ifndef RECORDER_CONVERTER_H_
#define RECORDER_CONVERTER_H_

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>

#include "recorder/file_io.h"
#include "recorder/layout.h"

namespace recorder {

// Called after each block of records with the records written so far and the total.
using ProgressFn = std::function<void(std::uint64_t done, std::uint64_t total)>;

// Records converted per block: large enough that system calls cost nothing
// per record, small enough that progress is reported many times a second.
inline constexpr std::size_t kRecordsPerBlock = 4096;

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

 private:
  void readExactly(void* buffer, std::size_t size);

  InputFile file_;
  RecorderHeader header_;
  std::uint64_t recordCount_ = 0;
  std::uint64_t recordsRead_ = 0;
};

// Writes the header line and the lines of all records the reader has not yet
// read; returns the number of record lines written.
std::uint64_t writeConvertedText(RecorderReader& reader, OutputFile& out,
                                 const ProgressFn& progress = {});

// Converts the recorder file at input into output and commits it.
std::uint64_t convertFile(const std::filesystem::path& input, OutputFile& output,
                          const ProgressFn& progress = {});

}  // namespace recorder

#endif  // RECORDER_CONVERTER_H_
