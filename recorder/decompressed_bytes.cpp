#include "recorder/decompressed_bytes.h"

#include <algorithm>
#include <span>
#include <string>
#include <utility>

namespace recorder {
namespace {

// Compressed bytes read at a time.
constexpr std::size_t kChunkSize = 256 * 1024;

}  // namespace

// Where one decompression of the data is: its decompressor, the compressed
// bytes read and not yet taken, and how far into them it has read.
struct DecompressedBytes::Decoding {
  std::unique_ptr<Decompressor> decompressor;
  std::unique_ptr<std::uint8_t[]> chunk{new std::uint8_t[kChunkSize]};  // left uninitialised
  std::size_t chunkStart = 0;  // the first byte of chunk not yet taken
  std::size_t chunkEnd = 0;
  std::uint64_t offset = 0;  // of the byte after those read into chunk
  bool ended = false;        // the data's end has been decompressed

  explicit Decoding(const CompressedFormat& format) : decompressor(format.decompressor()) {}
  std::uint64_t consumed() const { return offset - (chunkEnd - chunkStart); }
};

DecompressedBytes::DecompressedBytes(ReadAt read, std::uint64_t compressedSize,
                                     const CompressedFormat& format)
    : read_(std::move(read)),
      compressedSize_(compressedSize),
      format_(&format),
      decoding_(std::make_unique<Decoding>(format)) {
  if (format.storedSize != nullptr) {
    storedSize_ = format.storedSize(
        [this](void* buffer, std::size_t size, std::uint64_t offset) -> std::size_t {
          const std::uint64_t end = compressedSize_;
          return offset >= end ? 0
                               : read_(buffer, std::min<std::uint64_t>(size, end - offset), offset);
        },
        compressedSize_);
  }
}

DecompressedBytes::DecompressedBytes(DecompressedBytes&&) noexcept = default;
DecompressedBytes::~DecompressedBytes() = default;

void DecompressedBytes::fail(const std::string& reason) const { throw CompressedDataError(reason); }

std::size_t DecompressedBytes::readSome(void* buffer, std::size_t size) {
  return readSome(*decoding_, buffer, size);
}

// The data is read up to its size when opened, as a file read at offsets
// is: what a file grows by meanwhile is no part of it (checkUnchanged tells).
std::size_t DecompressedBytes::readSome(Decoding& decoding, void* buffer, std::size_t size) const {
  if (size == 0) return 0;
  const std::span<std::uint8_t> output(static_cast<std::uint8_t*>(buffer), size);
  while (!decoding.ended) {
    if (decoding.chunkStart == decoding.chunkEnd && decoding.offset < compressedSize_) {
      const std::size_t wanted = static_cast<std::size_t>(
          std::min<std::uint64_t>(kChunkSize, compressedSize_ - decoding.offset));
      const std::size_t got = read_(decoding.chunk.get(), wanted, decoding.offset);
      if (got != wanted) fail("the file became shorter while it was being converted");
      decoding.chunkStart = 0;
      decoding.chunkEnd = got;
      decoding.offset += got;
    }
    const bool last = decoding.offset == compressedSize_;
    Decompressor::Step step;
    try {
      step = decoding.decompressor->decompress(
          {decoding.chunk.get() + decoding.chunkStart, decoding.chunkEnd - decoding.chunkStart},
          output, last);
    } catch (const DecompressionError& error) {
      const std::string data = "the " + std::string(format_->name) + " data ";
      fail(error.kind() == DecompressionError::Kind::Corrupt
               ? data + "is corrupt (" + error.what() + ")"
               : data + "cannot be read: " + error.what());
    }
    decoding.chunkStart += step.consumed;
    decoding.ended = step.ended;
    if (step.produced != 0) return step.produced;
    if (step.consumed != 0 || step.ended) continue;
    // No progress: the data has stopped short of its end, or (never seen,
    // but a loop must not wait for it) the decompressor takes no more.
    if (decoding.chunkStart != decoding.chunkEnd) {
      fail("the " + std::string(format_->name) + " data is corrupt (it stops being read)");
    }
    if (last)
      fail("the " + std::string(format_->name) + " data ends early; the file may be cut off");
  }
  return 0;
}

void DecompressedBytes::restart() { decoding_ = std::make_unique<Decoding>(*format_); }

std::uint64_t DecompressedBytes::consumed() const { return decoding_->consumed(); }

std::uint64_t DecompressedBytes::measuredSize() const {
  Decoding measuring(*format_);
  const std::unique_ptr<std::uint8_t[]> scratch(new std::uint8_t[kChunkSize]);
  std::uint64_t size = 0;
  while (const std::size_t got = readSome(measuring, scratch.get(), kChunkSize)) size += got;
  return size;
}

}  // namespace recorder
