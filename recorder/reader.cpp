#include "recorder/reader.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <system_error>
#include <utility>

#include "files/file_error.h"

namespace recorder {
namespace {

// Records skipped at a time on the way to a record of a compressed file.
constexpr std::size_t kRecordsPerSkip = 2048;

}  // namespace

RecorderReader::RecorderReader(const std::filesystem::path& path)
    : RecorderReader(files::InputFile(path)) {}

RecorderReader::RecorderReader(files::InputFile file) {
  if (const CompressedFormat* format = compressedFormatOfName(file.path())) {
    compressed_.emplace(std::move(file), *format);
    knownSize_ = compressed_->storedSize();
    if (knownSize_) recordCount_ = RecordCount(*knownSize_);
    readStreamHeader();
    return;
  }
  file_.emplace(std::move(file));
  recordCount_ = RecordCount(file_->size());
  // A file shorter than the header leaves the missing header bytes 0.
  const std::size_t headerBytes = std::min<std::uint64_t>(file_->size(), kHeaderSize);
  readExactly(header_.bytes.data(), headerBytes, 0);
  signature_ = compressedFormatWithSignature(std::span(header_.bytes).first(headerBytes));
}

RecorderReader::RecorderReader(files::StreamInput stream) : stream_(std::move(stream)) {
  readStreamHeader();
  signature_ = compressedFormatWithSignature(
      std::span(header_.bytes).first(static_cast<std::size_t>(streamBytes_)));
}

const std::filesystem::path& RecorderReader::path() const {
  return stream_ ? stream_->path() : inputFile()->path();
}

std::uint32_t RecorderReader::permissions() const {
  return stream_ ? 0666 : inputFile()->permissions();
}

std::uint64_t RecorderReader::fileSize() const {
  return file_ ? file_->size() : knownSize_ ? *knownSize_ : streamBytes_;
}

std::uint64_t RecorderReader::expectedRecords() const {
  if (countKnown()) return recordCount_;
  if (!compressed_) return 0;
  const std::uint64_t consumed = compressed_->consumed();
  if (consumed == 0) return recordsRead_;
  // In floating point: the product of two 64-bit counts does not fit one.
  const double share =
      static_cast<double>(consumed) / static_cast<double>(compressed_->file().size());
  return std::max(recordsRead_,
                  static_cast<std::uint64_t>(static_cast<double>(recordsRead_) / share));
}

void RecorderReader::countRecords() {
  if (countKnown() || !compressed_) return;
  knownSize_ = compressed_->measuredSize();
  recordCount_ = RecordCount(*knownSize_);
  if (streamBytes_ > *knownSize_) failSize(streamBytes_);
}

void RecorderReader::readExactly(void* buffer, std::size_t size, std::uint64_t offset) const {
  const std::size_t got = file_->readAt(buffer, size, offset);
  if (got != size) {
    throw files::FileError(files::FileError::Operation::Read, path(),
                           std::make_error_code(std::errc::io_error),
                           "the file became shorter while it was being converted");
  }
}

std::size_t RecorderReader::readSome(std::uint8_t* buffer, std::size_t size) {
  if (streamEnded_) return 0;
  const std::size_t got =
      stream_ ? stream_->readSome(buffer, size) : compressed_->readSome(buffer, size);
  streamBytes_ += got;
  if (knownSize_ && streamBytes_ > *knownSize_) failSize(streamBytes_);
  if (got == 0) endOfStream();
  return got;
}

// A stream that ends inside the header leaves the missing header bytes 0.
void RecorderReader::readStreamHeader() {
  while (streamBytes_ < kHeaderSize) {
    if (readSome(header_.bytes.data() + streamBytes_, kHeaderSize - streamBytes_) == 0) break;
  }
}

void RecorderReader::endOfStream() {
  streamEnded_ = true;
  if (knownSize_ && streamBytes_ != *knownSize_) failSize(streamBytes_);
}

// Where the last record of a size known beforehand has been read, what is
// left (the bytes after the last whole record) is read too, up to the end
// of the data: that the data ends there, whole, is checked as with any
// other file, however the reader is read.
void RecorderReader::finishKnownSize() {
  std::array<std::uint8_t, kRecordSize> rest{};
  while (!streamEnded_) readSome(rest.data(), rest.size());
}

void RecorderReader::failSize(std::uint64_t size) const {
  const std::string expected = std::to_string(*knownSize_);
  throw files::FileError(
      files::FileError::Operation::Read, path(), std::make_error_code(std::errc::io_error),
      "its " + std::string(compressed_->format().name) + " data decompresses to " +
          (size > *knownSize_
               ? "more than the " + expected + " bytes expected"
               : std::to_string(size) + " bytes, not the " + expected + " expected"));
}

std::size_t RecorderReader::readRecords(std::uint8_t* buffer, std::size_t maxRecords) {
  if (isStream()) return readStreamRecords(buffer, maxRecords);
  return readNextRange(buffer, maxRecords);
}

RecorderReader::RecordRange RecorderReader::takeRecords(std::size_t maxRecords) {
  return nextRange(recordsRead_, recordCount_, maxRecords);
}

void RecorderReader::readRange(const RecordRange& range, std::uint8_t* buffer) const {
  // Record 3 starts at byte 12 + 3 * 28 = 96.
  readExactly(buffer, range.count * kRecordSize, kHeaderSize + range.first * kRecordSize);
}

std::size_t RecorderReader::readStreamRecords(std::uint8_t* buffer, std::size_t maxRecords) {
  if (maxRecords == 0) return 0;
  // The start of a record carried over from the last read comes first.
  std::memcpy(buffer, partial_.data(), partialSize_);
  std::size_t have = partialSize_;
  const std::size_t room = maxRecords * kRecordSize;
  // A stream's records are given as they arrive; a compressed file's are
  // there to be decompressed, so its blocks are filled.
  const std::size_t enough = compressed_ ? room : kRecordSize;
  while (have < enough) {
    const std::size_t got = readSome(buffer + have, room - have);
    if (got == 0) break;
    have += got;
  }
  const std::size_t count = have / kRecordSize;
  partialSize_ = have % kRecordSize;
  std::memcpy(partial_.data(), buffer + count * kRecordSize, partialSize_);
  recordsRead_ += count;
  if (!knownSize_) {
    recordCount_ = recordsRead_;
  } else if (recordsRead_ == recordCount_) {
    finishKnownSize();
  }
  return count;
}

void RecorderReader::seekRecord(std::uint64_t index) {
  if (stream_) {
    throw files::FileError(files::FileError::Operation::Read, path(),
                           std::make_error_code(std::errc::invalid_seek),
                           "a stream is read in order only");
  }
  if (file_) {
    recordsRead_ = std::min(index, recordCount_);
    return;
  }
  if (index < recordsRead_) {
    compressed_->restart();
    recordsRead_ = 0;
    streamBytes_ = 0;
    streamEnded_ = false;
    partialSize_ = 0;
    readStreamHeader();
  }
  const auto skipped =
      std::make_unique_for_overwrite<std::uint8_t[]>(kRecordsPerSkip * kRecordSize);
  while (recordsRead_ < index) {
    const auto wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(kRecordsPerSkip, index - recordsRead_));
    if (readStreamRecords(skipped.get(), wanted) == 0) break;
  }
}

}  // namespace recorder
