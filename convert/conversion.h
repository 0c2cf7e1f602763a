// Streaming conversion of a recorder file's records to its text form (or
// another RecordFormat, record_format.h), from a RecordSource to a ByteSink.
// Memory use is a fixed few MiB whatever the file's size: records are read,
// formatted and written a block at a time. Knows no files and starts no
// threads (the target convert_core): a program without either (a browser
// page) converts with SerialConverter; where there are threads, Converter
// (converter.h) overlaps the reading, formatting and writing of blocks.
#ifndef CONVERT_CONVERSION_H_
#define CONVERT_CONVERSION_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "files/byte_sink.h"
#include "formats/record_format.h"
#include "recorder/compression.h"
#include "recorder/layout.h"
#include "recorder/record_source.h"

namespace convert {

// Called on the converting thread each time a block of records has been
// written, with the records written so far and the total
// (RecordSource::expectedRecords: 0 for a stream, whose total is known
// only at its end; for a compressed file of unknown size an estimate, which
// may move either way, from the share of it decompressed). Blocks are written in file order, by
// any of the conversion's threads, and reported once each.
using ProgressFn = std::function<void(std::uint64_t done, std::uint64_t total)>;

// Records converted per block: large enough that system calls and the hand-over
// between the converting threads cost nothing per record (twice as many
// blocks of half the size took 5% longer to a file), small enough that
// progress is reported many times a second and that a block's records and its
// text of typical or random lines (1.9 and 2.0 MB) stay in a processor's
// cache while they are written.
inline constexpr std::size_t kRecordsPerBlock = 14336;
inline constexpr std::size_t kBlockBytes = kRecordsPerBlock * recorder::kRecordSize;
// Room before a block's text for the format's header text, so that a small
// file goes out in one write.
inline constexpr std::size_t kHeaderRoom = 4096;

// A text buffer's size for format: the header's room and a block's widest text.
inline std::size_t textBytesFor(const formats::RecordFormat& format) {
  return kHeaderRoom + format.bufferSize(kRecordsPerBlock);
}

// What one conversion of a whole file did.
struct ConversionSummary {
  std::uint64_t recordsRead = 0;
  formats::RecordTally tally;
  std::uint64_t trailingBytes = 0;       // after the last whole record: not read
  std::uint64_t missingHeaderBytes = 0;  // of a file shorter than the header
  // The compressed or archive format the file starts like, read as records
  // all the same (RecordSource::signature); null for none.
  const recorder::CompressedFormat* signature = nullptr;
};

// A block of records (kBlockBytes) and a text buffer (textBytesFor) that
// the calling thread converts in.
struct BlockBuffer {
  std::uint8_t* records = nullptr;
  char* text = nullptr;
};

// How the blocks of a conversion go from the source through the format to
// the sink: one after another on the calling thread (SerialBlockLoop), or
// on threads that overlap them (BlockPipeline, block_pipeline.h).
class BlockLoop {
 public:
  virtual ~BlockLoop() = default;

  // Formats and writes every record the source has not yet read, after what
  // beforeWrites writes, and returns their tally, reporting progress after
  // each block written. beforeWrites runs on the calling thread first; it
  // may use the sink, not the source. Throws the first error of any thread,
  // beforeWrites' included, once none uses the source or the sink any more.
  virtual formats::RecordTally run(recorder::RecordSource& source, files::ByteSink& sink,
                                   const formats::RecordFormat& format, const ProgressFn& progress,
                                   const std::function<void()>& beforeWrites) = 0;
};

// One block after another on the calling thread: read, formatted, written.
class SerialBlockLoop final : public BlockLoop {
 public:
  explicit SerialBlockLoop(const BlockBuffer& buffer) : buffer_(buffer) {}
  formats::RecordTally run(recorder::RecordSource& source, files::ByteSink& sink,
                           const formats::RecordFormat& format, const ProgressFn& progress,
                           const std::function<void()>& beforeWrites) override;

 private:
  BlockBuffer buffer_;
};

// The whole conversion of the records the source has not yet read into the
// sink, which it commits unless the source changed meanwhile: the format's
// header; a source of one block or less converted in first and written in
// one write, header and all; a larger one by loop, once the sink has been
// told the least it will take. The source is opened by the caller, who can
// so report an input that cannot be read before creating its output.
ConversionSummary convertBlocks(recorder::RecordSource& source, files::ByteSink& sink,
                                const formats::RecordFormat& format, const BlockBuffer& first,
                                BlockLoop& loop, const ProgressFn& progress);

// Converts recorder files one after another on the calling thread alone,
// with the same buffers (one block of records and one text buffer): what a
// program without threads runs. Not for use by two threads at a time.
class SerialConverter {
 public:
  explicit SerialConverter(const formats::RecordFormat& format);

  // Writes the header and every record the source has not yet read into
  // sink in the format, and commits sink unless the source changed
  // meanwhile (convertBlocks).
  ConversionSummary convert(recorder::RecordSource& source, files::ByteSink& sink,
                            const ProgressFn& progress = {});

 private:
  const formats::RecordFormat& format_;
  std::unique_ptr<std::uint8_t[]> memory_;
  BlockBuffer buffer_;
  SerialBlockLoop loop_;
};

}  // namespace convert

#endif  // CONVERT_CONVERSION_H_
