// Arbitrary bytes as each compressed format this build reads (day1.rec.gz,
// .xz, .bz2, .zst), through RecorderReader's decompressing reader, which
// takes the file a chunk at a time; checked against a reference
// decompression of the whole input at once through the library's own
// one-shot path. The reader must give an error, or the header and records
// the reference's bytes make; where the reference decompresses the whole
// input, the reader must too. A crash, a sanitizer report, a difference or
// an open descriptor ends the run with the input saved.
#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>
// ZSTD_getFrameHeader and the streaming decoder's default window limit.
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "files/file_io.h"
#include "recorder/layout.h"
#include "recorder/reader.h"
#include "tests/faults/fault_support.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

void require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "decompress_fuzzer: %s\n", what);
  std::abort();
}

const testing_support::TempDir& scratch() {
  static const testing_support::TempDir dir;
  return dir;
}

// What is compared of a decompression: at most this many bytes, so that a
// small input that decompresses to gigabytes is checked in its first part.
constexpr std::size_t kMostCompared = std::size_t{4} << 20;

// A reference decompression: the bytes (at most kMostCompared), and whether
// the whole input is valid data that ends where the input ends (unknown
// where the output went past kMostCompared).
struct Reference {
  std::string bytes;  // copied out of output() once decompressed
  bool whole = false;
  bool cutShort = false;  // kMostCompared reached: whole is unknown
};

// Where the references decompress into, allocated once: clearing 4 MiB for
// every input would take most of the fuzzer's time.
std::uint8_t* output() {
  static const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(kMostCompared);
  return buffer.get();
}

Reference gzipReference(const std::uint8_t* data, std::size_t size) {
  Reference reference;
  z_stream stream{};
  inflateInit2(&stream, 15 + 16);
  stream.next_in = const_cast<Bytef*>(data);
  stream.avail_in = static_cast<uInt>(size);
  stream.next_out = output();
  stream.avail_out = static_cast<uInt>(kMostCompared);
  while (true) {
    const int result = inflate(&stream, Z_FINISH);
    if (result == Z_STREAM_END && stream.avail_in != 0) {
      inflateReset(&stream);  // the next member
      continue;
    }
    reference.whole = result == Z_STREAM_END;
    reference.cutShort = stream.avail_out == 0 && !reference.whole;
    break;
  }
  reference.bytes.assign(reinterpret_cast<const char*>(output()), kMostCompared - stream.avail_out);
  inflateEnd(&stream);
  return reference;
}

Reference xzReference(const std::uint8_t* data, std::size_t size) {
  Reference reference;
  lzma_stream stream = LZMA_STREAM_INIT;
  require(lzma_stream_decoder(&stream, std::uint64_t{256} << 20, LZMA_CONCATENATED) == LZMA_OK,
          "no xz decoder");
  stream.next_in = data;
  stream.avail_in = size;
  stream.next_out = output();
  stream.avail_out = kMostCompared;
  lzma_ret result = LZMA_OK;
  while (result == LZMA_OK && stream.avail_out != 0) result = lzma_code(&stream, LZMA_FINISH);
  reference.whole = result == LZMA_STREAM_END;
  reference.cutShort = stream.avail_out == 0 && !reference.whole;
  reference.bytes.assign(reinterpret_cast<const char*>(output()), kMostCompared - stream.avail_out);
  lzma_end(&stream);
  return reference;
}

Reference bzip2Reference(const std::uint8_t* data, std::size_t size) {
  Reference reference;
  bz_stream stream{};
  BZ2_bzDecompressInit(&stream, 0, 0);
  stream.next_in = reinterpret_cast<char*>(const_cast<std::uint8_t*>(data));
  stream.avail_in = static_cast<unsigned>(size);
  stream.next_out = reinterpret_cast<char*>(output());
  stream.avail_out = static_cast<unsigned>(kMostCompared);
  while (true) {
    const int result = BZ2_bzDecompress(&stream);
    if (result == BZ_STREAM_END && stream.avail_in != 0) {
      // The next stream, from where this one ended.
      char* const in = stream.next_in;
      const unsigned left = stream.avail_in;
      char* const out = stream.next_out;
      const unsigned room = stream.avail_out;
      BZ2_bzDecompressEnd(&stream);
      stream = {};
      BZ2_bzDecompressInit(&stream, 0, 0);
      stream.next_in = in;
      stream.avail_in = left;
      stream.next_out = out;
      stream.avail_out = room;
      continue;
    }
    if (result == BZ_OK && stream.avail_in != 0 && stream.avail_out != 0) continue;
    reference.whole = result == BZ_STREAM_END;
    reference.cutShort = stream.avail_out == 0 && !reference.whole;
    break;
  }
  reference.bytes.assign(reinterpret_cast<const char*>(output()), kMostCompared - stream.avail_out);
  BZ2_bzDecompressEnd(&stream);
  return reference;
}

// Whether a frame of data asks for a window larger than the streaming
// decoder takes (128 MiB, ZSTD_WINDOWLOG_LIMIT_DEFAULT): the reader refuses
// such a file, as zstd's own tool does, where ZSTD_decompress, which needs no
// window, decodes it.
bool needsAWindowTooLarge(const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    ZSTD_frameHeader header{};
    if (ZSTD_getFrameHeader(&header, data, size) != 0)
      return false;  // for ZSTD_decompress to judge
    if (header.frameType == ZSTD_frame &&
        header.windowSize > (std::uint64_t{1} << ZSTD_WINDOWLOG_LIMIT_DEFAULT)) {
      return true;
    }
    const std::size_t frame = ZSTD_findFrameCompressedSize(data, size);
    if (ZSTD_isError(frame)) return false;
    data += frame;
    size -= frame;
  }
  return false;
}

// ZSTD_decompress, frame after frame into one buffer: not the streaming
// decoder the reader uses.
Reference zstdReference(const std::uint8_t* data, std::size_t size) {
  Reference reference;
  const std::size_t result = ZSTD_decompress(output(), kMostCompared, data, size);
  if (ZSTD_isError(result)) {
    reference.cutShort = ZSTD_getErrorCode(result) == ZSTD_error_dstSize_tooSmall;
    return reference;
  }
  reference.bytes.assign(reinterpret_cast<const char*>(output()), result);
  reference.whole = size != 0 && !needsAWindowTooLarge(data, size);
  return reference;
}

struct Format {
  const char* suffix;
  Reference (*reference)(const std::uint8_t*, std::size_t);
};
const Format kFormats[] = {{".gz", gzipReference},
                           {".xz", xzReference},
                           {".bz2", bzip2Reference},
                           {".zst", zstdReference}};

// The reader's bytes: the header as read (missing bytes 0), the records, and
// how many bytes in all; none where it refused the data.
struct Read {
  std::string bytes;
  std::uint64_t size = 0;
  bool ended = false;  // read to the data's end
};

std::optional<Read> readThroughReader(const fs::path& path) {
  try {
    recorder::RecorderReader reader(path);
    Read read;
    read.bytes.assign(reinterpret_cast<const char*>(reader.header().bytes.data()),
                      recorder::kHeaderSize);
    std::vector<std::uint8_t> block(1024 * recorder::kRecordSize);
    // Half the reference's most, so that a file the reader reads to its end
    // is one the reference decompresses whole.
    while (read.bytes.size() < kMostCompared / 2) {
      const std::size_t got = reader.readRecords(block.data(), 1024);
      if (got == 0) {
        read.ended = true;
        break;
      }
      read.bytes.append(reinterpret_cast<const char*>(block.data()), got * recorder::kRecordSize);
    }
    read.size = reader.fileSize();
    if (read.ended) {
      require(reader.recordCount() * recorder::kRecordSize + recorder::kHeaderSize +
                          reader.trailingBytes() ==
                      std::max<std::uint64_t>(read.size, recorder::kHeaderSize) ||
                  read.size < recorder::kHeaderSize,
              "the reader's counts do not add up to its size");
      reader.checkUnchanged();
    }
    return read;
  } catch (const files::FileError& error) {
    require(error.path() == path, "an error that does not name the file");
    return std::nullopt;
  }
}

void checkFormat(const Format& format, const std::uint8_t* data, std::size_t size) {
  const fs::path path = scratch() / (std::string("A.REC") + format.suffix);
  testing_support::writeFile(path, std::string(reinterpret_cast<const char*>(data), size));
  const std::vector<std::string> descriptors = faults::openDescriptors();
  const std::optional<Read> read = readThroughReader(path);
  require(faults::openDescriptors() == descriptors, "a descriptor was left open");
  const Reference reference = format.reference(data, size);
  if (!read) {
    require(!reference.whole, "refused data the reference decompresses whole");
    return;
  }
  if (!read->ended) {
    // Stopped after kMostCompared / 2 bytes, which must be the reference's
    // first, whatever the data holds further on. ZSTD_decompress gives
    // nothing of data too large for its buffer, or corrupt further on.
    if (reference.bytes.size() < read->bytes.size()) {
      require(reference.bytes.empty(), "read more than the reference decompresses");
      return;
    }
    require(reference.bytes.compare(0, read->bytes.size(), read->bytes) == 0,
            "the reader's bytes differ from the reference's");
    return;
  }
  require(reference.whole, "read to its end data the reference refuses");
  require(read->size == reference.bytes.size(), "the reader's size differs from the reference's");
  // What the reader gives of the reference's bytes: the header, its missing
  // bytes 0, then the whole records.
  std::string expected = reference.bytes;
  expected.resize(std::max<std::size_t>(expected.size(), recorder::kHeaderSize), '\0');
  expected.resize(recorder::kHeaderSize +
                  recorder::RecordCount(reference.bytes.size()) * recorder::kRecordSize);
  require(read->bytes == expected, "the reader's bytes differ from the reference's");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  for (const Format& format : kFormats) {
    if (recorder::compressedFormatOfName(std::string("a") + format.suffix)->readable()) {
      checkFormat(format, data, size);
    }
  }
  require(testing_support::listDir(scratch().path()).size() <= std::size(kFormats),
          "a file was left behind");
  return 0;
}
