// Memory for blocks on their way between files and formatting. Part of the
// file layer (file_io.h lists its headers); io_buffer_posix.cpp and
// io_buffer_windows.cpp allocate it.
#ifndef FILES_IO_BUFFER_H_
#define FILES_IO_BUFFER_H_

#include <cstddef>
#include <cstdint>
#include <memory>

namespace files {

// Memory for blocks on their way between files and formatting: size bytes,
// left uninitialised (zeroing would touch every page even for a file of a few
// records), in transparent huge pages where the system offers them: a few page
// faults instead of one per 4 KiB, and few TLB misses while the formatting and
// the kernel's copies walk it.
class IoBuffer {
 public:
  static constexpr std::size_t kHugePage = std::size_t{2} << 20;
  // size rounded up to whole huge pages.
  static constexpr std::size_t wholeHugePages(std::size_t size) {
    return (size + kHugePage - 1) / kHugePage * kHugePage;
  }

  // hugePages: asked for (a benchmark asks without, to show what they earn).
  explicit IoBuffer(std::size_t size, bool hugePages = true);
  std::uint8_t* data() const { return data_.get(); }

 private:
  struct Free {
    void operator()(std::uint8_t* p) const;
  };
  std::unique_ptr<std::uint8_t[], Free> data_;
};

}  // namespace files

#endif  // FILES_IO_BUFFER_H_
