// The compressed formats recorder files are kept in, in one table: the
// suffix a name ends in to be read through its decompressor, the format's
// name as messages give it, and the signature its data starts with. A file
// is taken as compressed by its name alone, never by its bytes (any file
// decodes as records, layout.h); the signature only tells, of a file read
// as records, that it looks compressed.
#ifndef RECORDER_COMPRESSION_H_
#define RECORDER_COMPRESSION_H_

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace recorder {

// One compressed stream decompressed as its bytes arrive, in memory that
// stays the same whatever the stream's size (the format's window or
// dictionary). A stream of several members (gzip, bzip2), streams (xz) or
// frames (zstd) one after another is read whole, as zcat reads it.
class Decompressor {
 public:
  virtual ~Decompressor() = default;

  struct Step {
    std::size_t consumed = 0;  // bytes of input taken
    std::size_t produced = 0;  // bytes written to output
    bool ended = false;        // the data ended, whole, with the input's last byte
  };
  // Decompresses from input into output. last: input holds all the data
  // that is left. A step that neither consumes nor produces with the last
  // input given has found the data cut off. Throws DecompressionError where
  // the data is corrupt.
  virtual Step decompress(std::span<const std::uint8_t> input, std::span<std::uint8_t> output,
                          bool last) = 0;
};

// Data that the decompressor cannot take, and why ("invalid block type"):
// corrupt, or sound but needing more memory than the decompressor is given.
class DecompressionError : public std::runtime_error {
 public:
  enum class Kind { Corrupt, NeedsTooMuchMemory };
  explicit DecompressionError(const std::string& why, Kind kind = Kind::Corrupt)
      : std::runtime_error(why), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

// Reads up to size bytes at offset of a compressed file into buffer;
// returns how many, fewer only at the file's end.
using ReadAt = std::function<std::size_t(void* buffer, std::size_t size, std::uint64_t offset)>;

// A compressed or archive format: a row of the table.
struct CompressedFormat {
  std::string_view suffix;     // ".gz"; empty for a format never read (an archive)
  std::string_view name;       // "gzip", as messages name it
  std::string_view signature;  // the bytes its data starts with
  // A new decompressor of the format; null where this build has no library
  // for it, and for an archive, which holds files rather than one stream.
  std::unique_ptr<Decompressor> (*decompressor)();
  // The decompressed size that the format stores for a file of fileSize
  // bytes, looked up without decompressing, where the decompressor holds the
  // data to it: a wrong one is then corrupt data. Null for a format that
  // stores none to trust; none returned where the file does not tell.
  std::optional<std::uint64_t> (*storedSize)(const ReadAt& read, std::uint64_t fileSize);

  bool readable() const { return decompressor != nullptr; }
  // What a message says of it: "gzip-compressed", "a zip archive".
  std::string description() const;
};

// Every row: gzip, xz, bzip2, zstd, and zip, which is no compressed stream
// but an archive of files and is named only by its signature.
std::span<const CompressedFormat> compressedFormats();

// The format whose suffix the name ends in, in any case ("day1.rec.GZ"),
// or null: the name of a file to read through that format's decompressor.
const CompressedFormat* compressedFormatOfName(const std::filesystem::path& name);

// The name without the suffix of its compressed format ("day1.rec.gz" is
// "day1.rec"); the name itself where it has none.
std::filesystem::path withoutCompressionSuffix(const std::filesystem::path& name);

// The format whose signature the first bytes are, or null.
const CompressedFormat* compressedFormatWithSignature(std::span<const std::uint8_t> firstBytes);

}  // namespace recorder

#endif  // RECORDER_COMPRESSION_H_
