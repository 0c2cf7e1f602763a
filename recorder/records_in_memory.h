// A recorder file's bytes in memory read as records, as a file on disk is
// read: for a program that has the file's bytes rather than a file (a
// browser page's upload, a test), with no file layer beneath.
#ifndef RECORDER_RECORDS_IN_MEMORY_H_
#define RECORDER_RECORDS_IN_MEMORY_H_

#include <cstddef>
#include <cstdint>
#include <span>

#include "recorder/record_source.h"

namespace recorder {

// Its header, RecordCount and the bytes after its last whole record are
// known at once, and its records are read at their places, by several
// threads at a time if need be. The bytes are not copied: they must outlive
// it, unchanged.
class RecordsInMemory final : public RecordSource {
 public:
  explicit RecordsInMemory(std::span<const std::uint8_t> bytes);

  const RecorderHeader& header() const override { return header_; }
  bool isStream() const override { return false; }
  bool countKnown() const override { return true; }
  std::uint64_t recordCount() const override { return recordCount_; }
  std::uint64_t fileSize() const override { return bytes_.size(); }
  std::uint64_t expectedRecords() const override { return recordCount_; }
  std::uint64_t position() const override { return recordsRead_; }
  std::size_t readRecords(std::uint8_t* buffer, std::size_t maxRecords) override;
  RecordRange takeRecords(std::size_t maxRecords) override;
  void readRange(const RecordRange& range, std::uint8_t* buffer) const override;
  void checkUnchanged() const override {}
  const CompressedFormat* signature() const override { return signature_; }

 private:
  std::span<const std::uint8_t> bytes_;
  RecorderHeader header_;
  const CompressedFormat* signature_ = nullptr;
  std::uint64_t recordCount_ = 0;
  std::uint64_t recordsRead_ = 0;
};

}  // namespace recorder

#endif  // RECORDER_RECORDS_IN_MEMORY_H_
