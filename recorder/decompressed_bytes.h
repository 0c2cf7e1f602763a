// The bytes a compressed recorder file holds (day1.rec.gz), decompressed
// front to back as they are read, in memory that stays the same whatever
// the file's size. The compressed bytes come through a callback (ReadAt,
// compression.h): a file's, memory's, a browser page's; no file layer
// beneath. Over a file, CompressedInput (compressed_input.h) names the file
// in its errors.
#ifndef RECORDER_DECOMPRESSED_BYTES_H_
#define RECORDER_DECOMPRESSED_BYTES_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "recorder/compression.h"

namespace recorder {

// Compressed data that cannot be read whole, and why, as a message says it
// after the file's name: "the gzip data ends early; the file may be cut off".
class CompressedDataError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class DecompressedBytes {
 public:
  // The compressedSize bytes that read gives, in format. Looks up the
  // stored size (storedSize) at once. REQUIRES: format.readable().
  DecompressedBytes(ReadAt read, std::uint64_t compressedSize, const CompressedFormat& format);
  DecompressedBytes(DecompressedBytes&&) noexcept;
  DecompressedBytes& operator=(DecompressedBytes&&) = delete;
  ~DecompressedBytes();

  const CompressedFormat& format() const { return *format_; }

  // Decompresses up to size bytes into buffer; returns how many, at least
  // one until the data's end, then 0. Throws CompressedDataError when the
  // data is corrupt, ends before the format's end (a file cut off), or
  // when read gives fewer bytes than the size (a file that shrank); what
  // read throws passes through.
  std::size_t readSome(void* buffer, std::size_t size);
  // Reads the data again from its first byte.
  void restart();
  // Compressed bytes the decompressor has taken so far, of compressedSize.
  std::uint64_t consumed() const;

  // The decompressed size, where the format stores one that the
  // decompressor holds the data to (xz's index; zstd's frame sizes where
  // every frame has one); none for gzip, whose stored size is modulo 2^32,
  // and bzip2, which stores none. Looked up on opening.
  std::optional<std::uint64_t> storedSize() const { return storedSize_; }
  // The decompressed size, found by decompressing the whole data once
  // beside the reading, which it leaves where it is. Throws as readSome.
  std::uint64_t measuredSize() const;

 private:
  struct Decoding;
  std::size_t readSome(Decoding& decoding, void* buffer, std::size_t size) const;
  [[noreturn]] void fail(const std::string& reason) const;

  ReadAt read_;
  std::uint64_t compressedSize_;
  const CompressedFormat* format_;
  std::unique_ptr<Decoding> decoding_;
  std::optional<std::uint64_t> storedSize_;
};

}  // namespace recorder

#endif  // RECORDER_DECOMPRESSED_BYTES_H_
