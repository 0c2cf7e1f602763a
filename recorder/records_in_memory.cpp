/*
 * Serves records straight from the caller's bytes: taking a range only advances the read position,
 * and copying one changes no member, so ranges taken in turn can be copied at once.
 */
#include "recorder/records_in_memory.h"

#include <algorithm>
#include <cstring>

namespace recorder {

RecordsInMemory::RecordsInMemory(std::span<const std::uint8_t> bytes)
    : bytes_(bytes), recordCount_(RecordCount(bytes.size())) {
  // A file shorter than the header leaves the missing header bytes 0.
  const std::span<const std::uint8_t> headerBytes =
      bytes.first(std::min(bytes.size(), kHeaderSize));
  std::copy(headerBytes.begin(), headerBytes.end(), header_.bytes.begin());
  signature_ = compressedFormatWithSignature(headerBytes);
}

std::size_t RecordsInMemory::readRecords(std::uint8_t* buffer, std::size_t maxRecords) {
  return readNextRange(buffer, maxRecords);
}

RecordSource::RecordRange RecordsInMemory::takeRecords(std::size_t maxRecords) {
  // With 10 records, 8 of them taken, a request for 5 gives first 8, count 2.
  return nextRange(recordsRead_, recordCount_, maxRecords);
}

void RecordsInMemory::readRange(const RecordRange& range, std::uint8_t* buffer) const {
  // Bytes shorter than the header give only empty ranges, and the address below would lie past
  // their end.
  if (range.count == 0) return;
  std::memcpy(buffer, bytes_.data() + kHeaderSize + range.first * kRecordSize,
              range.count * kRecordSize);
}

}  // namespace recorder
