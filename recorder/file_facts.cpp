/*
 * Condenses a single stat() of a path into identity, file type and modification time, so all three
 * describe the same file.
 */
#include "recorder/file_facts.h"

#include <sys/stat.h>

namespace recorder {
namespace {

std::filesystem::file_type typeOf(mode_t mode) {
  using std::filesystem::file_type;
  if (S_ISREG(mode)) return file_type::regular;
  if (S_ISDIR(mode)) return file_type::directory;
  if (S_ISFIFO(mode)) return file_type::fifo;
  if (S_ISCHR(mode)) return file_type::character;
  if (S_ISBLK(mode)) return file_type::block;
  if (S_ISSOCK(mode)) return file_type::socket;
  return file_type::unknown;
}

}  // namespace

std::optional<FileFacts> factsOf(const std::filesystem::path& path) {
  struct stat status {};
  // Links are followed: a link yields its target's facts, a dangling one nothing.
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  FileFacts facts;
  facts.identity = {static_cast<std::uint64_t>(status.st_dev),
                    static_cast<std::uint64_t>(status.st_ino)};
  facts.type = typeOf(status.st_mode);
  // Widened before multiplying, so a 32-bit time_t cannot overflow; 2 s and 5 ns give 2000000005.
  facts.modifiedNs = static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 +
                     status.st_mtim.tv_nsec;
  return facts;
}

}  // namespace recorder
