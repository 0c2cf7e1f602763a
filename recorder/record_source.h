// Where a conversion's records come from, as the converter knows them: a
// recorder file on disk, a stream or a compressed file (RecorderReader,
// reader.h), records in memory (RecordsInMemory), or what a browser page
// reads. Knows no files, so that the converter is built without the file
// layer.
#ifndef RECORDER_RECORD_SOURCE_H_
#define RECORDER_RECORD_SOURCE_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "recorder/compression.h"
#include "recorder/layout.h"

namespace recorder {

// The records of one recorder file, read once, front to back. A source
// either has its records at known places, which several threads may read
// at once (takeRecords and readRange), or gives them in order as they come
// (isStream: readRecords alone).
class RecordSource {
 public:
  virtual ~RecordSource() = default;

  virtual const RecorderHeader& header() const = 0;
  // Whether the records are read in order, as they come, by readRecords
  // alone: a stream, or a compressed file through its decompressor.
  virtual bool isStream() const = 0;
  // Whether recordCount() and fileSize() are final from the start, not
  // known only at the end.
  virtual bool countKnown() const = 0;
  // The records there are (so far, where the count is not known).
  virtual std::uint64_t recordCount() const = 0;
  // Bytes of the recorder file (so far, where the count is not known).
  virtual std::uint64_t fileSize() const = 0;
  // The records there are in all, for progress: recordCount() where it is
  // known; else an estimate, or 0 where there is nothing to go by.
  virtual std::uint64_t expectedRecords() const = 0;
  // Records read so far: the index of the next one.
  virtual std::uint64_t position() const = 0;

  // Reads up to maxRecords of the records not yet read into buffer
  // (maxRecords * kRecordSize bytes); returns how many, 0 after the last.
  // A partial record at the end is never given.
  virtual std::size_t readRecords(std::uint8_t* buffer, std::size_t maxRecords) = 0;

  // Records by their place: count records from index first.
  struct RecordRange {
    std::uint64_t first = 0;
    std::size_t count = 0;
  };
  // The next records, up to maxRecords (none after the last), taken as
  // read without reading them yet, so that threads can take ranges in turn
  // and read each its own at once with readRange: readRecords is the two in
  // one. Not for a stream, which is read in order, as it comes.
  virtual RecordRange takeRecords(std::size_t maxRecords) = 0;
  // Reads the records of a range takeRecords gave into buffer; may be called
  // by several threads at a time.
  virtual void readRange(const RecordRange& range, std::uint8_t* buffer) const = 0;

  // Throws where the records may mix old and new bytes: the file was
  // changed since it was opened. Nothing for a source that cannot change.
  virtual void checkUnchanged() const = 0;
  // The compressed or archive format whose signature the first bytes are,
  // of a source read as records (not through a decompressor): one that is
  // likely no recorder file, but compressed under a recorder file's name.
  // Null where they are none.
  virtual const CompressedFormat* signature() const = 0;

  // Bytes after the last whole record, which are never read (so far, for a stream).
  std::uint64_t trailingBytes() const {
    const std::uint64_t size = fileSize();
    return size < kHeaderSize ? 0 : size - kHeaderSize - recordCount() * kRecordSize;
  }
  // Header bytes a file shorter than the header lacks; they read as 0.
  std::uint64_t missingHeaderBytes() const {
    return fileSize() < kHeaderSize ? kHeaderSize - fileSize() : 0;
  }

 protected:
  // What a source of records at known places does for takeRecords: the
  // next records of count, up to most, from read on, taken (read advances).
  static RecordRange nextRange(std::uint64_t& read, std::uint64_t count, std::size_t most) {
    const RecordRange range{read,
                            static_cast<std::size_t>(std::min<std::uint64_t>(most, count - read))};
    read += range.count;
    return range;
  }
  // And for readRecords: the next range, taken and read.
  std::size_t readNextRange(std::uint8_t* buffer, std::size_t most) {
    const RecordRange range = takeRecords(most);
    readRange(range, buffer);
    return range.count;
  }
};

}  // namespace recorder

#endif  // RECORDER_RECORD_SOURCE_H_
