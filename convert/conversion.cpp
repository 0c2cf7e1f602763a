/*
 * Carries records from a source through a format to a sink, a block at a time. convertBlocks has
 * writeConverted put out the header and the records, and only then checks the source, commits the
 * sink and fills in the summary. A source that fits one block is converted in the caller's first
 * buffer, while a larger one or a stream goes to the given BlockLoop with the header as its
 * beforeWrites step. SerialBlockLoop reuses one buffer, so it writes each block before it reads
 * the next.
 */
#include "convert/conversion.h"

#include <algorithm>
#include <string>

namespace convert {
namespace {

// Writes the header text and all records the source has not yet read.
formats::RecordTally writeConverted(recorder::RecordSource& source, files::ByteSink& sink,
                                    const formats::RecordFormat& format, const BlockBuffer& first,
                                    BlockLoop& loop, const ProgressFn& progress) {
  const std::string header = format.headerText(source.header());
  // A file that fits one block is written here, with its header in one write.
  if (!source.isStream() && source.recordCount() <= kRecordsPerBlock) {
    const std::size_t count = source.readRecords(first.records, kRecordsPerBlock);
    formats::RecordTally tally;
    char* end = first.text;
    // The text buffer is kHeaderRoom larger than a block's widest text, so a header of up to 4096
    // bytes can precede the records without overrunning it. A longer one goes out alone, and the
    // records' text then starts at the buffer's beginning.
    if (header.size() <= kHeaderRoom) {
      end = std::copy(header.begin(), header.end(), end);
    } else {
      sink.write(header.data(), header.size());
    }
    end = format.formatRecords(first.records, count, end, tally);
    sink.write(first.text, static_cast<std::size_t>(end - first.text));
    if (count != 0 && progress) progress(count, source.recordCount());
    return tally;
  }
  // Only unread records count: with 20000 records and position 5000, this is the header plus the
  // least text of 15000. Zero stands for an unknown count and skips the reservation.
  const std::uint64_t leastSize =
      !source.countKnown()
          ? 0
          : header.size() + format.leastTextSize(source.recordCount() - source.position());
  // The space is reserved while the loop's other threads format the first blocks.
  return loop.run(source, sink, format, progress, [&] {
    if (leastSize != 0) sink.reserve(leastSize);
    sink.write(header.data(), header.size());
  });
}

}  // namespace

ConversionSummary convertBlocks(recorder::RecordSource& source, files::ByteSink& sink,
                                const formats::RecordFormat& format, const BlockBuffer& first,
                                BlockLoop& loop, const ProgressFn& progress) {
  ConversionSummary summary;
  summary.tally = writeConverted(source, sink, format, first, loop, progress);
  // Must come before the commit, so that an exception for a changed source leaves the sink
  // uncommitted.
  source.checkUnchanged();
  sink.commit();
  // Read after the conversion, since a stream's total is known only at its end.
  summary.recordsRead = source.recordCount();
  summary.trailingBytes = source.trailingBytes();
  summary.missingHeaderBytes = source.missingHeaderBytes();
  summary.signature = source.signature();
  return summary;
}

formats::RecordTally SerialBlockLoop::run(recorder::RecordSource& source, files::ByteSink& sink,
                                          const formats::RecordFormat& format,
                                          const ProgressFn& progress,
                                          const std::function<void()>& beforeWrites) {
  beforeWrites();
  formats::RecordTally tally;
  std::uint64_t written = 0;
  // A count of zero ends the loop. If the source fills each block it can, 30000 records come as
  // 14336, 14336 and 1328.
  while (const std::size_t count = source.readRecords(buffer_.records, kRecordsPerBlock)) {
    char* const end = format.formatRecords(buffer_.records, count, buffer_.text, tally);
    sink.write(buffer_.text, static_cast<std::size_t>(end - buffer_.text));
    written += count;
    if (progress) progress(written, source.expectedRecords());
  }
  return tally;
}

// Relies on the members' declaration order: memory_ must exist before buffer_ points into it, and
// loop_ copies buffer_ last.
SerialConverter::SerialConverter(const formats::RecordFormat& format)
    : format_(format),
      memory_(new std::uint8_t[kBlockBytes + textBytesFor(format)]),  // left uninitialised
      buffer_{memory_.get(), reinterpret_cast<char*>(memory_.get() + kBlockBytes)},
      loop_(buffer_) {}

ConversionSummary SerialConverter::convert(recorder::RecordSource& source, files::ByteSink& sink,
                                           const ProgressFn& progress) {
  return convertBlocks(source, sink, format_, buffer_, loop_, progress);
}

}  // namespace convert
