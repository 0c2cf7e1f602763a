// zstd through libzstd, whose streaming decoder reads frame after frame
// (skippable frames too).
// ZSTD_getFrameHeader is of the library's "static" interface, which Debian's
// shared libzstd exports as well.
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>
#include <zstd_errors.h>

#include <array>
#include <new>
#include <string>

#include "recorder/decompressors.h"

namespace recorder::detail {
namespace {

// The streaming decoder's window limit (ZSTD_WINDOWLOG_LIMIT_DEFAULT), as
// zstd's own tool has it: frames of zstd -19 and --ultra -22 fit; --long=28
// and over (a window of 256 MiB or more) do not, and are refused, not allocated.
DecompressionError errorOf(std::size_t result) {
  if (ZSTD_getErrorCode(result) == ZSTD_error_frameParameter_windowTooLarge) {
    return DecompressionError("it needs more than " +
                                  std::to_string((1u << ZSTD_WINDOWLOG_LIMIT_DEFAULT) >> 20) +
                                  " MiB of memory to decompress (made with zstd --long?)",
                              DecompressionError::Kind::NeedsTooMuchMemory);
  }
  return DecompressionError(ZSTD_getErrorName(result));
}

class ZstdDecompressor final : public Decompressor {
 public:
  ZstdDecompressor() : context_(ZSTD_createDCtx()) {
    if (context_ == nullptr) throw std::bad_alloc();
  }
  ~ZstdDecompressor() override { ZSTD_freeDCtx(context_); }
  ZstdDecompressor(const ZstdDecompressor&) = delete;
  ZstdDecompressor& operator=(const ZstdDecompressor&) = delete;

  Step decompress(std::span<const std::uint8_t> input, std::span<std::uint8_t> output,
                  bool last) override {
    if (frameEnded_ && input.empty()) return {0, 0, last};
    ZSTD_inBuffer in{input.data(), input.size(), 0};
    ZSTD_outBuffer out{output.data(), output.size(), 0};
    const std::size_t result = ZSTD_decompressStream(context_, &out, &in);
    if (ZSTD_isError(result)) throw errorOf(result);
    // 0: a frame is decoded and all of it given out; the next byte starts another.
    frameEnded_ = result == 0;
    return {in.pos, out.pos, frameEnded_ && last && in.pos == input.size()};
  }

 private:
  ZSTD_DCtx* context_;
  bool frameEnded_ = false;  // between two frames, or after the last
};

}  // namespace

std::unique_ptr<Decompressor> makeZstdDecompressor() {
  return std::make_unique<ZstdDecompressor>();
}

// The sum of the frames' content sizes, found by walking the frames'
// headers and their blocks' three-byte headers, a small read each; none
// where a frame does not say its size, or the walk does not end at the
// file's end. The decoder checks each frame's data against its size.
std::optional<std::uint64_t> storedZstdSize(const ReadAt& read, std::uint64_t fileSize) {
  constexpr std::size_t kBlockHeaderSize = 3;
  constexpr std::size_t kChecksumSize = 4;
  constexpr unsigned kRleBlock = 1;
  constexpr unsigned kReservedBlock = 3;
  std::uint64_t total = 0;
  std::uint64_t offset = 0;
  std::array<std::uint8_t, ZSTD_FRAMEHEADERSIZE_MAX> bytes{};
  while (offset < fileSize) {
    const std::size_t got = read(bytes.data(), bytes.size(), offset);
    ZSTD_frameHeader frame{};
    if (ZSTD_getFrameHeader(&frame, bytes.data(), got) != 0) return std::nullopt;
    if (frame.frameType == ZSTD_skippableFrame) {
      offset += frame.headerSize + frame.frameContentSize;
      continue;
    }
    if (frame.frameContentSize == ZSTD_CONTENTSIZE_UNKNOWN) return std::nullopt;
    if (total + frame.frameContentSize < total) return std::nullopt;  // no file holds as much
    total += frame.frameContentSize;
    offset += frame.headerSize;
    for (bool lastBlock = false; !lastBlock;) {
      if (read(bytes.data(), kBlockHeaderSize, offset) != kBlockHeaderSize) return std::nullopt;
      const std::uint32_t header = bytes[0] | bytes[1] << 8 | bytes[2] << 16;
      lastBlock = (header & 1) != 0;
      const unsigned type = header >> 1 & 3;
      if (type == kReservedBlock) return std::nullopt;
      offset += kBlockHeaderSize + (type == kRleBlock ? 1 : header >> 3);
    }
    if (frame.checksumFlag != 0) offset += kChecksumSize;
  }
  if (offset != fileSize) return std::nullopt;
  return total;
}

}  // namespace recorder::detail
