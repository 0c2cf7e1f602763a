// Compressed recorder files made for the tests with the libraries the
// reader decompresses them with, rather than kept as binaries.
#ifndef TESTS_SUPPORT_COMPRESSING_H_
#define TESTS_SUPPORT_COMPRESSING_H_

#include <string>
#include <string_view>

namespace testing_support {

struct Compression {
  // zstd: the frame header says the size of its content, as the zstd
  // command writes it for a file (not for a pipe).
  bool storeSize = true;
  // zstd: the window as 2 to this power bytes (zstd --long=N); 0: the
  // library's choice for the level.
  int zstdWindowLog = 0;
};

// Whether this build can make (and read) format's data: "gzip", "xz",
// "bzip2", "zstd" (recorder::CompressedFormat::name).
bool canCompress(std::string_view format);

// bytes as one member, stream or frame of format, checked as the format's
// command writes it (gzip's and bzip2's CRC-32, xz's CRC-64, zstd's
// checksum). Throws std::logic_error where the build lacks the library.
std::string compressed(std::string_view format, const std::string& bytes,
                       const Compression& how = {});

}  // namespace testing_support

#endif  // TESTS_SUPPORT_COMPRESSING_H_
