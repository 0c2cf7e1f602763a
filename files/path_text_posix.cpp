// Paths and their text on POSIX systems: the same bytes.
#include "files/path_text.h"

namespace files {

std::filesystem::path pathFromUtf8(std::string_view text) {
  return std::filesystem::path(std::string(text));
}

std::string utf8Of(const std::filesystem::path& path) { return path.native(); }

std::string messageTextOf(const std::filesystem::path& path) { return path.native(); }

}  // namespace files
