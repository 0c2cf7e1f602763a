/*
 * Delivers raw 28-byte records from one of two sources: each constructor fills either file_ or
 * stream_, and which one is set picks the path later. For a file, takeRecords advances
 * recordsRead_ and readRange turns the range into a byte offset, so reading itself changes no
 * member. For a stream, readStreamRecords takes bytes in arrival order and keeps an incomplete
 * record in partial_ for the next call.
 */
#include "recorder/reader.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <system_error>
#include <utility>

namespace recorder {

RecorderReader::RecorderReader(const std::filesystem::path& path)
    : RecorderReader(InputFile(path)) {}

// file_ is declared before recordCount_, so it already holds the moved-in file when its size is
// asked for.
RecorderReader::RecorderReader(InputFile file)
    : file_(std::move(file)), recordCount_(RecordCount(file_->size())) {
  // A file shorter than the header leaves the missing header bytes 0.
  readExactly(header_.bytes.data(), std::min<std::uint64_t>(file_->size(), kHeaderSize), 0);
}

RecorderReader::RecorderReader(StreamInput stream) : stream_(std::move(stream)) {
  // A stream that ends inside the header leaves the missing header bytes 0.
  while (streamBytes_ < kHeaderSize) {
    const std::size_t got =
        stream_->readSome(header_.bytes.data() + streamBytes_, kHeaderSize - streamBytes_);
    if (got == 0) break;
    streamBytes_ += got;
  }
}

const std::filesystem::path& RecorderReader::path() const {
  return stream_ ? stream_->path() : file_->path();
}

std::uint32_t RecorderReader::permissions() const {
  return stream_ ? 0666 : file_->permissions();
}

std::uint64_t RecorderReader::fileSize() const { return stream_ ? streamBytes_ : file_->size(); }

void RecorderReader::readExactly(void* buffer, std::size_t size, std::uint64_t offset) const {
  const std::size_t got = file_->readAt(buffer, size, offset);
  if (got != size) {
    throw FileError(FileError::Operation::Read, path(), std::make_error_code(std::errc::io_error),
                    "the file became shorter while it was being converted");
  }
}

std::size_t RecorderReader::readRecords(std::uint8_t* buffer, std::size_t maxRecords) {
  if (stream_) return readStreamRecords(buffer, maxRecords);
  const RecordRange range = takeRecords(maxRecords);
  readRange(range, buffer);
  return range.count;
}

RecorderReader::RecordRange RecorderReader::takeRecords(std::size_t maxRecords) {
  // recordsRead_ never passes recordCount_, as seekRecord clamps it too, so the unsigned
  // subtraction cannot wrap.
  const RecordRange range{recordsRead_, static_cast<std::size_t>(std::min<std::uint64_t>(
                                            maxRecords, recordCount_ - recordsRead_))};
  // A plain update without a lock: threads sharing the reader must serialise their calls here.
  recordsRead_ += range.count;
  return range;
}

void RecorderReader::readRange(const RecordRange& range, std::uint8_t* buffer) const {
  // Record 3 starts at byte 12 + 3 * 28 = 96.
  readExactly(buffer, range.count * kRecordSize, kHeaderSize + range.first * kRecordSize);
}

std::size_t RecorderReader::readStreamRecords(std::uint8_t* buffer, std::size_t maxRecords) {
  // Without room for one record, the carried bytes could overrun buffer and room - have would
  // wrap.
  if (maxRecords == 0) return 0;
  // The start of a record carried over from the last read comes first.
  std::memcpy(buffer, partial_.data(), partialSize_);
  std::size_t have = partialSize_;
  const std::size_t room = maxRecords * kRecordSize;
  while (have < kRecordSize) {
    const std::size_t got = stream_->readSome(buffer + have, room - have);
    if (got == 0) break;
    have += got;
    streamBytes_ += got;
  }
  // With 70 bytes in buffer, 2 records are returned and 14 bytes are carried over.
  const std::size_t count = have / kRecordSize;
  partialSize_ = have % kRecordSize;
  std::memcpy(partial_.data(), buffer + count * kRecordSize, partialSize_);
  recordsRead_ += count;
  // Keeps trailingBytes() equal to the bytes held in partial_.
  recordCount_ = recordsRead_;
  return count;
}

void RecorderReader::seekRecord(std::uint64_t index) {
  if (stream_) {
    throw FileError(FileError::Operation::Read, path(),
                    std::make_error_code(std::errc::invalid_seek),
                    "a stream is read in order only");
  }
  recordsRead_ = std::min(index, recordCount_);
}

}  // namespace recorder
