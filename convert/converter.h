// Streaming conversion of a recorder file to its text form (or another
// RecordFormat, record_format.h). Memory use is a fixed few MiB whatever the
// file's size: records are read, formatted and written a block at a time.
#ifndef CONVERT_CONVERTER_H_
#define CONVERT_CONVERTER_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "files/file_io.h"
#include "formats/record_format.h"
#include "recorder/layout.h"
#include "recorder/reader.h"

namespace recorder {

// Called on the converting thread each time a block of records has been
// written, with the records written so far and the total
// (RecorderReader::expectedRecords: 0 for a stream, whose total is known
// only at its end; for a compressed file of unknown size an estimate, which
// may move either way, from the share of it decompressed). Blocks are written in file order, by
// any of the conversion's threads, and reported once each.
using ProgressFn = std::function<void(std::uint64_t done, std::uint64_t total)>;

// Records converted per block: large enough that system calls and the hand-over
// between the converting threads cost nothing per record (twice as many
// blocks of half the size took 5% longer to a file), small enough that
// progress is reported many times a second and that a block's records and its
// text of typical or random lines (1.9 and 2.0 MB) fit one 2 MiB huge page
// together: each page of memory a process uses for the first time costs it
// (the development machine's VM took 1 to 2 ms to clear a huge page).
inline constexpr std::size_t kRecordsPerBlock = 14336;

// What one conversion of a whole file did.
struct ConversionSummary {
  std::uint64_t recordsRead = 0;
  RecordTally tally;
  std::uint64_t trailingBytes = 0;       // after the last whole record: not read
  std::uint64_t missingHeaderBytes = 0;  // of a file shorter than the header
  // The compressed or archive format the file starts like, read as records
  // all the same (RecorderReader::signature); null for none.
  const CompressedFormat* signature = nullptr;
};

class BlockPipeline;

// Converts recorder files one after another with the same buffers, and the
// same helper threads, so that a run over many small files pays for them once.
// A file of one block or less is formatted and written on the calling thread:
// handing a single block to another thread only adds the hand-over. Not for
// use by two threads at a time; one Converter per thread.
class Converter {
 public:
  // processors: how many processors a conversion may keep busy, 0 for as
  // many as the process may run on. It converts on three threads where it
  // has three processors or more, on two elsewhere.
  explicit Converter(const RecordFormat& format, std::size_t processors = 0);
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
  std::uint8_t* records(std::size_t thread) const;  // a converting thread's block of records
  char* text(std::size_t slot) const;               // text buffer 0..3

  const RecordFormat& format_;
  const std::size_t processors_;
  const std::size_t textBytes_;    // a text buffer's size
  const std::size_t threadBytes_;  // a thread's records and text buffer, in whole huge pages
  IoBuffer storage_;
  std::unique_ptr<BlockPipeline> pipeline_;  // started by the first file that needs it
};

// One conversion with a Converter of its own.
ConversionSummary convertFile(RecorderReader& reader, OutputFile& output,
                              const RecordFormat& format, const ProgressFn& progress = {});

// The same for the recorder file at input.
ConversionSummary convertFile(const std::filesystem::path& input, OutputFile& output,
                              const RecordFormat& format, const ProgressFn& progress = {});

}  // namespace recorder

#endif  // CONVERT_CONVERTER_H_
