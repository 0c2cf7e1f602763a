// IoBuffer on POSIX systems: aligned memory, in transparent huge pages where
// the system offers them.
#include <sys/mman.h>

#include <cstdlib>
#include <new>

#include "files/io_buffer.h"

namespace files {

IoBuffer::IoBuffer(std::size_t size, bool hugePages) {
  const std::size_t rounded = wholeHugePages(size);
  void* const memory = std::aligned_alloc(kHugePage, rounded);
  if (memory == nullptr) throw std::bad_alloc();
  data_.reset(static_cast<std::uint8_t*>(memory));
  // A hint: ordinary pages where it is not taken.
  ::madvise(memory, rounded, hugePages ? MADV_HUGEPAGE : MADV_NOHUGEPAGE);
}

void IoBuffer::Free::operator()(std::uint8_t* p) const { std::free(p); }

}  // namespace files
