// The decompressor of each format, one source file each (decompress_*.cpp),
// built where CMake found the format's library (recorder/CMakeLists.txt).
// For compression.cpp's table alone.
#ifndef RECORDER_DECOMPRESSORS_H_
#define RECORDER_DECOMPRESSORS_H_

#include <cstdint>
#include <memory>
#include <optional>

#include "recorder/compression.h"

namespace recorder::detail {

std::unique_ptr<Decompressor> makeGzipDecompressor();   // zlib
std::unique_ptr<Decompressor> makeXzDecompressor();     // liblzma
std::unique_ptr<Decompressor> makeBzip2Decompressor();  // libbz2
std::unique_ptr<Decompressor> makeZstdDecompressor();   // libzstd

// What xz's index gives as the size, and zstd's frames where each has one.
std::optional<std::uint64_t> storedXzSize(const ReadAt& read, std::uint64_t fileSize);
std::optional<std::uint64_t> storedZstdSize(const ReadAt& read, std::uint64_t fileSize);

}  // namespace recorder::detail

#endif  // RECORDER_DECOMPRESSORS_H_
