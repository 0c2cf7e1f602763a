// xz through liblzma, whose decoder reads stream after stream and the
// padding between them (LZMA_CONCATENATED).
#include <lzma.h>

#include <cstdint>
#include <memory>
#include <new>
#include <string>

#include "recorder/decompressors.h"

namespace recorder::detail {
namespace {

// More than any xz preset's dictionary needs (xz -9: 64 MiB), so that data
// asking for a dictionary of up to 1.5 GiB is refused, not allocated.
constexpr std::uint64_t kMemoryLimit = std::uint64_t{256} << 20;

std::string reasonOf(lzma_ret result) {
  switch (result) {
    case LZMA_FORMAT_ERROR: return "not xz data";
    case LZMA_OPTIONS_ERROR: return "options this decoder does not know";
    case LZMA_MEMLIMIT_ERROR: return "it needs more than 256 MiB of memory to decompress";
    default: return "invalid data";
  }
}

class XzDecompressor final : public Decompressor {
 public:
  XzDecompressor() {
    if (lzma_stream_decoder(&stream_, kMemoryLimit, LZMA_CONCATENATED) != LZMA_OK) {
      throw std::bad_alloc();
    }
  }
  ~XzDecompressor() override { lzma_end(&stream_); }
  XzDecompressor(const XzDecompressor&) = delete;
  XzDecompressor& operator=(const XzDecompressor&) = delete;

  Step decompress(std::span<const std::uint8_t> input, std::span<std::uint8_t> output,
                  bool last) override {
    if (ended_) return {0, 0, true};
    stream_.next_in = input.data();
    stream_.avail_in = input.size();
    stream_.next_out = output.data();
    stream_.avail_out = output.size();
    // The decoder takes the end of the data only when told that no more follows.
    const lzma_ret result = lzma_code(&stream_, last ? LZMA_FINISH : LZMA_RUN);
    const Step step{input.size() - stream_.avail_in, output.size() - stream_.avail_out, false};
    switch (result) {
      case LZMA_STREAM_END: ended_ = true; return {step.consumed, step.produced, true};
      case LZMA_OK:
      case LZMA_BUF_ERROR:  // no progress possible with what was given
        return step;
      case LZMA_MEM_ERROR: throw std::bad_alloc();
      case LZMA_MEMLIMIT_ERROR:
        throw DecompressionError(reasonOf(result), DecompressionError::Kind::NeedsTooMuchMemory);
      default: throw DecompressionError(reasonOf(result));
    }
  }

 private:
  lzma_stream stream_ = LZMA_STREAM_INIT;
  bool ended_ = false;
};

}  // namespace

std::unique_ptr<Decompressor> makeXzDecompressor() { return std::make_unique<XzDecompressor>(); }

// The index of every stream, which liblzma's file-information decoder
// reads from the end of the file backwards, seeking as it asks; the stream
// decoder checks each block against it, so a wrong size is corrupt data.
std::optional<std::uint64_t> storedXzSize(const ReadAt& read, std::uint64_t fileSize) {
  struct Lookup {
    lzma_stream stream = LZMA_STREAM_INIT;
    lzma_index* index = nullptr;
    ~Lookup() {
      lzma_index_end(index, nullptr);
      lzma_end(&stream);
    }
  } lookup;
  if (lzma_file_info_decoder(&lookup.stream, &lookup.index, kMemoryLimit, fileSize) != LZMA_OK) {
    return std::nullopt;
  }
  constexpr std::size_t kChunk = 64 * 1024;
  const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(kChunk);
  std::uint64_t offset = 0;
  while (true) {
    if (lookup.stream.avail_in == 0) {
      lookup.stream.next_in = buffer.get();
      lookup.stream.avail_in = read(buffer.get(), kChunk, offset);
      offset += lookup.stream.avail_in;
    }
    const lzma_ret result = lzma_code(&lookup.stream, LZMA_RUN);
    if (result == LZMA_SEEK_NEEDED) {
      offset = lookup.stream.seek_pos;
      lookup.stream.avail_in = 0;
    } else if (result == LZMA_STREAM_END) {
      return lzma_index_uncompressed_size(lookup.index);
    } else if (result != LZMA_OK) {
      return std::nullopt;  // the decompressor says what is wrong
    }
  }
}

}  // namespace recorder::detail
