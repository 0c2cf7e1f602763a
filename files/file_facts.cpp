// The parts of file_facts.h that need no system call.
#include "files/file_facts.h"

namespace files {

std::string notRegularFileReason(std::filesystem::file_type type) {
  using std::filesystem::file_type;
  const char* kind = nullptr;
  switch (type) {
    case file_type::directory: kind = "a directory"; break;
    case file_type::fifo: kind = "a FIFO"; break;
    case file_type::block:
    case file_type::character: kind = "a device"; break;
    case file_type::socket: kind = "a socket"; break;
    // Symlink, unknown, not_found and even regular end here with kind still null, so the caller
    // must have ruled out a regular file first.
    default: break;
  }
  // The std::string makes the + a concatenation, since two character pointers cannot be added.
  return kind == nullptr ? "not a regular file" : std::string("not a regular file (") + kind + ")";
}

}  // namespace files
