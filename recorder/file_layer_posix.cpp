// The helpers the POSIX sources of the file layer share.
#include "recorder/file_layer_posix.h"

#include <sys/stat.h>

#include <cerrno>

namespace recorder {

std::error_code lastError() { return {errno, std::generic_category()}; }

const char* kindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

}  // namespace recorder
