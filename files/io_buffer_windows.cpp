// IoBuffer on Windows: memory of its own from VirtualAlloc, page-aligned and
// committed as it is touched. Large pages need a privilege users rarely
// have, so ordinary pages it is.
#include <windows.h>

#include <new>

#include "files/io_buffer.h"

namespace files {

IoBuffer::IoBuffer(std::size_t size, bool /*hugePages*/) {
  void* const memory =
      ::VirtualAlloc(nullptr, wholeHugePages(size), MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (memory == nullptr) throw std::bad_alloc();
  data_.reset(static_cast<std::uint8_t*>(memory));
}

void IoBuffer::Free::operator()(std::uint8_t* p) const { ::VirtualFree(p, 0, MEM_RELEASE); }

}  // namespace files
