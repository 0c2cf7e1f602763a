// The writes beneath an OutputFile (output_file.h): passed on as they
// come, or, once aligned, in whole 64 KiB units of the file. Portable: the
// system's write is given to it.
#ifndef FILES_ALIGNED_WRITER_H_
#define FILES_ALIGNED_WRITER_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <utility>

namespace files {

// Writes that start and end on 64 KiB boundaries of the file are filled
// faster by the page cache (in whole large folios): 210 MB in 832 KiB writes
// took 23 to 25 ms on such boundaries, 27 to 30 ms off them (bench/README.md).
// From align() on, each write hands the system the bytes up to the last
// boundary it reaches, those carried from before first, and carries the rest
// to the next write or to finish().
class AlignedWriter {
 public:
  static constexpr std::size_t kAlignment = 64 << 10;

  // What one write of the system is given, in order.
  struct Piece {
    const char* data = nullptr;
    std::size_t size = 0;
  };

  // Starts the aligned writes. REQUIRES: nothing written yet.
  void align() { carry_ = std::make_unique<char[]>(kAlignment); }
  bool aligned() const { return carry_ != nullptr; }
  // Bytes given to write(), carried ones included.
  std::uint64_t written() const { return written_; }

  // Writes data through writeAll (void(std::span<const Piece>), the system's
  // write of every byte of the pieces, or a throw): at once, or from align()
  // on up to the last boundary reached.
  template <class WriteAll>
  void write(const void* data, std::size_t size, WriteAll&& writeAll) {
    written_ += size;
    const auto* in = static_cast<const char*>(data);
    if (!carry_) {
      const Piece whole[] = {{in, size}};
      writeAll(std::span<const Piece>(whole));
      return;
    }
    const std::size_t total = carrySize_ + size;
    const std::size_t aligned = total / kAlignment * kAlignment;
    if (aligned == 0) {
      std::memcpy(carry_.get() + carrySize_, in, size);
      carrySize_ = total;
      return;
    }
    const std::size_t fromData = aligned - carrySize_;
    const Piece pieces[] = {{carry_.get(), carrySize_}, {in, fromData}};
    writeAll(std::span<const Piece>(pieces));
    carrySize_ = size - fromData;
    std::memcpy(carry_.get(), in + fromData, carrySize_);
  }

  // Writes what is carried, the end of the file, through writeAll.
  template <class WriteAll>
  void finish(WriteAll&& writeAll) {
    if (carrySize_ == 0) return;
    const Piece rest[] = {{carry_.get(), std::exchange(carrySize_, 0)}};
    writeAll(std::span<const Piece>(rest));
  }

 private:
  std::uint64_t written_ = 0;
  std::unique_ptr<char[]> carry_;  // the bytes after the last boundary written, once aligned
  std::size_t carrySize_ = 0;
};

}  // namespace files

#endif  // FILES_ALIGNED_WRITER_H_
