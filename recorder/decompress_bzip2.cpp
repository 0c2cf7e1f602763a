// bzip2 through libbz2, stream after stream, as bzcat reads them.
#include <bzlib.h>

#include <algorithm>
#include <new>

#include "recorder/decompressors.h"

namespace recorder::detail {
namespace {

// Holds one libbz2 stream at a time. streamEnded_ carries the end of a stream over to the next
// call, which either starts a fresh decoder or reports the end of the data.
class Bzip2Decompressor final : public Decompressor {
 public:
  Bzip2Decompressor() { begin(); }
  ~Bzip2Decompressor() override { BZ2_bzDecompressEnd(&stream_); }
  Bzip2Decompressor(const Bzip2Decompressor&) = delete;
  Bzip2Decompressor& operator=(const Bzip2Decompressor&) = delete;

  Step decompress(std::span<const std::uint8_t> input, std::span<std::uint8_t> output,
                  bool last) override {
    if (streamEnded_) {
      // With no input the finished decoder stays as it is, so a later call can still bring another
      // stream.
      if (input.empty()) return {0, 0, last};
      // Another stream follows, as pbzip2 and appended files make them.
      BZ2_bzDecompressEnd(&stream_);
      begin();
    }
    // libbz2's counts are 32-bit: a step takes at most that much.
    stream_.next_in = reinterpret_cast<char*>(const_cast<std::uint8_t*>(input.data()));
    stream_.avail_in = static_cast<unsigned>(std::min<std::size_t>(input.size(), kMostPerStep));
    stream_.next_out = reinterpret_cast<char*>(output.data());
    stream_.avail_out = static_cast<unsigned>(std::min<std::size_t>(output.size(), kMostPerStep));
    const unsigned inBefore = stream_.avail_in;
    const unsigned outBefore = stream_.avail_out;
    const int result = BZ2_bzDecompress(&stream_);
    const Step step{inBefore - stream_.avail_in, outBefore - stream_.avail_out, false};
    switch (result) {
      case BZ_STREAM_END:
        streamEnded_ = true;
        // A stream's end is the data's end only if nothing follows: with 100 last bytes and a
        // stream ending at 60, ended stays false and the next call gets the other 40.
        return {step.consumed, step.produced, last && step.consumed == input.size()};
      // Also the result when nothing could be consumed or produced; readSome takes such an empty
      // step on the last input as data cut off.
      case BZ_OK: return step;
      case BZ_MEM_ERROR: throw std::bad_alloc();
      case BZ_DATA_ERROR_MAGIC: throw DecompressionError("not bzip2 data");
      default: throw DecompressionError("invalid data");
    }
  }

 private:
  static constexpr std::size_t kMostPerStep = std::size_t{1} << 30;

  void begin() {
    // Null allocator fields make libbz2 use malloc and free. An earlier stream must be ended
    // first, or its state leaks here.
    stream_ = {};
    if (BZ2_bzDecompressInit(&stream_, 0, 0) != BZ_OK) throw std::bad_alloc();
    streamEnded_ = false;
  }

  bz_stream stream_{};
  bool streamEnded_ = false;  // between two streams, or after the last
};

}  // namespace

std::unique_ptr<Decompressor> makeBzip2Decompressor() {
  return std::make_unique<Bzip2Decompressor>();
}

}  // namespace recorder::detail
