/*
 * Turns the result of one stat() or lstat() into a FileFacts. factsOf and factsOfEntry differ only
 * in which call they make; both pass its result to factsFrom, which has fileTypeOf read the kind
 * from the mode bits. A failed call gives nothing, whatever its errno.
 */
#include "files/file_facts.h"

#include <sys/stat.h>

namespace recorder {

std::filesystem::file_type fileTypeOf(std::uint32_t mode) {
  using std::filesystem::file_type;
  if (S_ISREG(mode)) return file_type::regular;
  if (S_ISDIR(mode)) return file_type::directory;
  if (S_ISFIFO(mode)) return file_type::fifo;
  if (S_ISCHR(mode)) return file_type::character;
  if (S_ISBLK(mode)) return file_type::block;
  if (S_ISSOCK(mode)) return file_type::socket;
  if (S_ISLNK(mode)) return file_type::symlink;
  return file_type::unknown;
}

namespace {

FileFacts factsFrom(const struct stat& status) {
  FileFacts facts;
  facts.identity = {static_cast<std::uint64_t>(status.st_dev),
                    static_cast<std::uint64_t>(status.st_ino)};
  facts.type = fileTypeOf(status.st_mode);
  // Widened before the multiplication, so the product is computed in 64 bits: 2 s and 5 ns give
  // 2000000005.
  facts.modifiedNs = static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 +
                     status.st_mtim.tv_nsec;
  facts.owner = status.st_uid;
  facts.size = static_cast<std::uint64_t>(status.st_size);
  return facts;
}

}  // namespace

std::optional<FileFacts> factsOf(const std::filesystem::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  return factsFrom(status);
}

std::optional<FileFacts> factsOfEntry(const std::filesystem::path& path) {
  struct stat status {};
  // lstat() doesn't follow a link at the end of path, though links among the folders before it are
  // followed.
  if (::lstat(path.c_str(), &status) != 0) return std::nullopt;
  return factsFrom(status);
}

}  // namespace recorder
