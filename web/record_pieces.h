// A recorder file's bytes as they arrive in pieces of any size, made into
// its header and runs of whole records: the header is kept until it is
// whole, and the start of a record that one piece cuts off is put back in
// front of the next piece.
#ifndef WEB_RECORD_PIECES_H_
#define WEB_RECORD_PIECES_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "recorder/layout.h"

namespace web {

class RecordPieces {
 public:
  // withHeader: the bytes start with the file's header (a part of a file
  // read from a record on has none). pieceCapacity: the most bytes a piece holds.
  RecordPieces(bool withHeader, std::size_t pieceCapacity)
      : storage_(recorder::kRecordSize + pieceCapacity),
        pieceCapacity_(pieceCapacity),
        headerBytes_(withHeader ? 0 : recorder::kHeaderSize) {}

  // Where the caller puts the next piece.
  std::uint8_t* piece() { return storage_.data() + recorder::kRecordSize; }
  std::size_t pieceCapacity() const { return pieceCapacity_; }

  struct Records {
    const std::uint8_t* bytes;
    std::size_t count;
    bool headerCompleted;  // this piece completed the header
  };
  // Takes the size bytes at piece(): the records they complete.
  Records take(std::size_t size) {
    std::uint8_t* data = piece();
    bytesRead_ += size;
    bool headerCompleted = false;
    if (headerBytes_ < recorder::kHeaderSize) {
      const std::size_t taken =
          size < recorder::kHeaderSize - headerBytes_ ? size : recorder::kHeaderSize - headerBytes_;
      std::memcpy(header_.bytes.data() + headerBytes_, data, taken);
      headerBytes_ += taken;
      data += taken;
      size -= taken;
      if (headerBytes_ < recorder::kHeaderSize) return {data, 0, false};
      headerCompleted = true;
    }
    // Room for it was left before the piece.
    data -= carried_;
    std::memcpy(data, carry_, carried_);
    size += carried_;
    const std::size_t count = size / recorder::kRecordSize;
    carried_ = size - count * recorder::kRecordSize;
    std::memcpy(carry_, data + count * recorder::kRecordSize, carried_);
    recordsRead_ += count;
    return {data, count, headerCompleted};
  }

  const recorder::RecorderHeader& header() const { return header_; }
  bool headerWhole() const { return headerBytes_ == recorder::kHeaderSize; }
  std::size_t headerBytes() const { return headerBytes_; }
  std::uint64_t bytesRead() const { return bytesRead_; }
  std::uint64_t recordsRead() const { return recordsRead_; }
  // Bytes after the last whole record so far, which are never read as a record.
  std::size_t partialRecordBytes() const { return carried_; }

 private:
  std::vector<std::uint8_t> storage_;
  std::size_t pieceCapacity_;
  recorder::RecorderHeader header_;
  std::size_t headerBytes_;
  std::size_t carried_ = 0;
  std::uint8_t carry_[recorder::kRecordSize] = {};
  std::uint64_t bytesRead_ = 0;
  std::uint64_t recordsRead_ = 0;
};

}  // namespace web

#endif  // WEB_RECORD_PIECES_H_
