// gzip through zlib's inflate, member after member.
#include <zlib.h>

#include <algorithm>
#include <new>
#include <string>

#include "recorder/decompressors.h"

namespace recorder::detail {
namespace {

// zlib's window bits for gzip data alone: its largest window (15), plus 16
// for the gzip wrapper, whose CRC-32 and length inflate checks.
constexpr int kGzipWindowBits = 15 + 16;

class GzipDecompressor final : public Decompressor {
 public:
  GzipDecompressor() {
    if (inflateInit2(&stream_, kGzipWindowBits) != Z_OK) throw std::bad_alloc();
  }
  ~GzipDecompressor() override { inflateEnd(&stream_); }
  GzipDecompressor(const GzipDecompressor&) = delete;
  GzipDecompressor& operator=(const GzipDecompressor&) = delete;

  Step decompress(std::span<const std::uint8_t> input, std::span<std::uint8_t> output,
                  bool last) override {
    if (memberEnded_) {
      if (input.empty()) return {0, 0, last};
      // Another member follows, as gzip writes when files are appended.
      inflateReset(&stream_);
      memberEnded_ = false;
    }
    // zlib's counts are 32-bit: a step takes at most that much.
    stream_.next_in = const_cast<Bytef*>(input.data());
    stream_.avail_in = static_cast<uInt>(std::min<std::size_t>(input.size(), kMostPerStep));
    stream_.next_out = output.data();
    stream_.avail_out = static_cast<uInt>(std::min<std::size_t>(output.size(), kMostPerStep));
    const uInt inBefore = stream_.avail_in;
    const uInt outBefore = stream_.avail_out;
    const int result = inflate(&stream_, Z_NO_FLUSH);
    const Step step{inBefore - stream_.avail_in, outBefore - stream_.avail_out, false};
    switch (result) {
      case Z_STREAM_END:
        memberEnded_ = true;
        return {step.consumed, step.produced, last && step.consumed == input.size()};
      case Z_OK:
      case Z_BUF_ERROR:  // no progress possible with what was given
        return step;
      case Z_MEM_ERROR: throw std::bad_alloc();
      default: throw DecompressionError(stream_.msg != nullptr ? stream_.msg : "invalid data");
    }
  }

 private:
  static constexpr std::size_t kMostPerStep = std::size_t{1} << 30;
  z_stream stream_{};
  bool memberEnded_ = false;  // between two members, or after the last
};

}  // namespace

std::unique_ptr<Decompressor> makeGzipDecompressor() {
  return std::make_unique<GzipDecompressor>();
}

}  // namespace recorder::detail
