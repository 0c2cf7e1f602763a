#include "recorder/compression.h"

#include <algorithm>

#include "recorder/decompressors.h"

namespace recorder {
namespace {

using Maker = std::unique_ptr<Decompressor> (*)();
using SizeReader = std::optional<std::uint64_t> (*)(const ReadAt&, std::uint64_t);

// The formats whose library this build has (RECORDER_READS_*, set by
// recorder/CMakeLists.txt); the others are named and recognised, not read.
#ifdef RECORDER_READS_GZIP
constexpr Maker kGzip = &detail::makeGzipDecompressor;
#else
constexpr Maker kGzip = nullptr;
#endif
#ifdef RECORDER_READS_XZ
constexpr Maker kXz = &detail::makeXzDecompressor;
constexpr SizeReader kXzSize = &detail::storedXzSize;
#else
constexpr Maker kXz = nullptr;
constexpr SizeReader kXzSize = nullptr;
#endif
#ifdef RECORDER_READS_BZIP2
constexpr Maker kBzip2 = &detail::makeBzip2Decompressor;
#else
constexpr Maker kBzip2 = nullptr;
#endif
#ifdef RECORDER_READS_ZSTD
constexpr Maker kZstd = &detail::makeZstdDecompressor;
constexpr SizeReader kZstdSize = &detail::storedZstdSize;
#else
constexpr Maker kZstd = nullptr;
constexpr SizeReader kZstdSize = nullptr;
#endif

using namespace std::string_view_literals;

const CompressedFormat kFormats[] = {
    // gzip's ISIZE is the size modulo 2^32, so no size to go by; bzip2 stores none.
    {".gz", "gzip", "\x1f\x8b"sv, kGzip, nullptr},
    {".xz", "xz",
     "\xfd"
     "7zXZ\x00"sv,
     kXz, kXzSize},
    {".bz2", "bzip2", "BZh"sv, kBzip2, nullptr},
    {".zst", "zstd", "\x28\xb5\x2f\xfd"sv, kZstd, kZstdSize},
    {"", "zip", "PK\x03\x04"sv, nullptr, nullptr},
};

// Whether a name's extension, in the system's own characters, is suffix in
// any case: the suffixes are ASCII, so no character need be converted.
bool isSuffix(const std::filesystem::path::string_type& extension, std::string_view suffix) {
  const auto lowered = [](auto c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
  return std::equal(extension.begin(), extension.end(), suffix.begin(), suffix.end(),
                    [&](auto e, char s) { return lowered(e) == static_cast<unsigned char>(s); });
}

}  // namespace

std::string CompressedFormat::description() const {
  return suffix.empty() ? "a " + std::string(name) + " archive" : std::string(name) + "-compressed";
}

std::span<const CompressedFormat> compressedFormats() { return kFormats; }

const CompressedFormat* compressedFormatOfName(const std::filesystem::path& name) {
  const std::filesystem::path::string_type extension = name.extension().native();
  for (const CompressedFormat& format : kFormats) {
    if (!format.suffix.empty() && isSuffix(extension, format.suffix)) return &format;
  }
  return nullptr;
}

std::filesystem::path withoutCompressionSuffix(const std::filesystem::path& name) {
  if (compressedFormatOfName(name) == nullptr) return name;
  std::filesystem::path stem = name;
  return stem.replace_extension();
}

const CompressedFormat* compressedFormatWithSignature(std::span<const std::uint8_t> firstBytes) {
  for (const CompressedFormat& format : kFormats) {
    const std::string_view& signature = format.signature;
    if (firstBytes.size() >= signature.size() &&
        std::equal(signature.begin(), signature.end(), firstBytes.begin(),
                   [](char s, std::uint8_t b) { return static_cast<std::uint8_t>(s) == b; })) {
      return &format;
    }
  }
  return nullptr;
}

}  // namespace recorder
