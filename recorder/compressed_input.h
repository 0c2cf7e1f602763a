// A recorder file kept compressed (day1.rec.gz), read through its format's
// decompressor: its bytes as they are decompressed, front to back, in memory
// that stays the same whatever the file's size (DecompressedBytes). Over the
// file layer's files::InputFile, whose facts (permissions, version, checkUnchanged)
// stay those of the compressed file, and which its errors name.
#ifndef RECORDER_COMPRESSED_INPUT_H_
#define RECORDER_COMPRESSED_INPUT_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "files/input_file.h"
#include "recorder/compression.h"
#include "recorder/decompressed_bytes.h"

namespace recorder {

class CompressedInput {
 public:
  // Throws files::FileError (std::errc::not_supported) where this build does not
  // read the format.
  CompressedInput(files::InputFile file, const CompressedFormat& format);
  CompressedInput(CompressedInput&&) noexcept;
  CompressedInput& operator=(CompressedInput&&) = delete;
  ~CompressedInput();

  const files::InputFile& file() const { return *file_; }
  const CompressedFormat& format() const { return bytes_.format(); }

  // Decompresses up to size bytes into buffer; returns how many, at least
  // one until the data's end, then 0. Throws a Read files::FileError naming the
  // file when its data is corrupt or ends before the format's end (a file
  // cut off), or when the file cannot be read.
  std::size_t readSome(void* buffer, std::size_t size);
  // Reads the file again from its first byte.
  void restart() { bytes_.restart(); }
  // Compressed bytes the decompressor has taken so far, of the file's size().
  std::uint64_t consumed() const { return bytes_.consumed(); }

  // The decompressed size, where the format stores one that the
  // decompressor holds the data to (see DecompressedBytes::storedSize).
  std::optional<std::uint64_t> storedSize() const { return bytes_.storedSize(); }
  // The decompressed size, found by decompressing the whole file once
  // beside the reading, which it leaves where it is. Throws as readSome.
  std::uint64_t measuredSize() const;

 private:
  [[noreturn]] void fail(const CompressedDataError& error) const;

  // On the heap, so that the decompression's reads find it after a move.
  std::unique_ptr<files::InputFile> file_;
  DecompressedBytes bytes_;
};

}  // namespace recorder

#endif  // RECORDER_COMPRESSED_INPUT_H_
