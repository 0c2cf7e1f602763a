/*
 * Compresses bytes in memory for the tests, choosing the library by the format's name. Each helper
 * is compiled only when the macro for its format is defined, and a name that matches none of them
 * ends in failed(), as a library error does. canCompress relies on that exception to tell whether
 * a format is available. Only the zstd helper looks at the Compression options.
 */
#include "tests/support/compressing.h"

#include <stdexcept>

#ifdef RECORDER_READS_GZIP
#include <zlib.h>
#endif
#ifdef RECORDER_READS_XZ
#include <lzma.h>
#endif
#ifdef RECORDER_READS_BZIP2
#include <bzlib.h>
#endif
#ifdef RECORDER_READS_ZSTD
#include <zstd.h>
#endif

namespace testing_support {
namespace {

// Being noreturn lets compressed() end in this call without returning a string.
[[noreturn]] void failed(std::string_view format) {
  throw std::logic_error("cannot make " + std::string(format) + " data");
}

#ifdef RECORDER_READS_GZIP
std::string gzip(const std::string& bytes) {
  z_stream stream{};
  // 15 is the largest window, and the 16 added to it asks zlib for a gzip header and trailer
  // instead of its own.
  if (deflateInit2(&stream, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) failed("gzip");
  std::string out(deflateBound(&stream, bytes.size()) + 32, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  // Z_FINISH gives Z_STREAM_END only once all the output has fitted. The check comes after
  // deflateEnd so that a failure frees the state too.
  if (result != Z_STREAM_END) failed("gzip");
  return out;
}
#endif

#ifdef RECORDER_READS_XZ
std::string xz(const std::string& bytes) {
  std::string out(lzma_stream_buffer_bound(bytes.size()), '\0');
  // The encoder writes from this position and advances it, so it starts at 0 and ends as the
  // compressed length.
  std::size_t size = 0;
  if (lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr,
                              reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
                              reinterpret_cast<std::uint8_t*>(out.data()), &size,
                              out.size()) != LZMA_OK) {
    failed("xz");
  }
  out.resize(size);
  return out;
}
#endif

#ifdef RECORDER_READS_BZIP2
std::string bzip2(const std::string& bytes) {
  // The room bzip2 asks for in the worst case, 1% more than the input and 600 bytes: 1610 for
  // 1000. The call takes size as the capacity and leaves the length written in it.
  auto size = static_cast<unsigned>(bytes.size() + bytes.size() / 100 + 600);
  std::string out(size, '\0');
  if (BZ2_bzBuffToBuffCompress(out.data(), &size, const_cast<char*>(bytes.data()),
                               static_cast<unsigned>(bytes.size()), 9, 0, 0) != BZ_OK) {
    failed("bzip2");
  }
  out.resize(size);
  return out;
}
#endif

#ifdef RECORDER_READS_ZSTD
std::string zstd(const std::string& bytes, const Compression& how) {
  ZSTD_CCtx* context = ZSTD_createCCtx();
  // zstd writes no checksum by default; with it, a changed byte can be detected on reading.
  ZSTD_CCtx_setParameter(context, ZSTD_c_checksumFlag, 1);
  if (how.storeSize) ZSTD_CCtx_setPledgedSrcSize(context, bytes.size());
  ZSTD_CCtx_setParameter(context, ZSTD_c_contentSizeFlag, how.storeSize ? 1 : 0);
  // 0 leaves the window to the library's own choice.
  if (how.zstdWindowLog != 0) ZSTD_CCtx_setParameter(context, ZSTD_c_windowLog, how.zstdWindowLog);
  std::string out(ZSTD_compressBound(bytes.size()), '\0');
  ZSTD_inBuffer in{bytes.data(), bytes.size(), 0};
  ZSTD_outBuffer output{out.data(), out.size(), 0};
  // Without its size, the data is taken as from a pipe, before its end is
  // known: given whole with the end, the library sizes the window to it.
  if (!how.storeSize) ZSTD_compressStream2(context, &output, &in, ZSTD_e_continue);
  // The result is 0 only when the frame is complete and flushed; an error code or bytes still
  // waiting are both nonzero. The context is freed before the check, so failing does not leak it.
  const std::size_t left = ZSTD_compressStream2(context, &output, &in, ZSTD_e_end);
  ZSTD_freeCCtx(context);
  if (left != 0) failed("zstd");
  out.resize(output.pos);
  return out;
}
#endif

}  // namespace

// Tries the format on empty input, so the answer follows what compressed() can really do.
bool canCompress(std::string_view format) {
  try {
    compressed(format, "");
    return true;
  } catch (const std::logic_error&) {
    return false;
  }
}

std::string compressed(std::string_view format, const std::string& bytes, const Compression& how) {
  (void)bytes;
  (void)how;
#ifdef RECORDER_READS_GZIP
  if (format == "gzip") return gzip(bytes);
#endif
#ifdef RECORDER_READS_XZ
  if (format == "xz") return xz(bytes);
#endif
#ifdef RECORDER_READS_BZIP2
  if (format == "bzip2") return bzip2(bytes);
#endif
#ifdef RECORDER_READS_ZSTD
  if (format == "zstd") return zstd(bytes, how);
#endif
  failed(format);
}

}  // namespace testing_support
