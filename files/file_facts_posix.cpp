#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include "files/file_facts.h"
#include "files/file_layer_posix.h"

namespace files {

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
  facts.modifiedNs =
      static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
  facts.owner = status.st_uid;
  facts.size = static_cast<std::uint64_t>(status.st_size);
  return facts;
}

// stat() or lstat() of path (flags: AT_SYMLINK_NOFOLLOW for lstat), also of
// a path longer than the system looks up at once (in a deep tree): its
// folder is then opened in runs of parts and the entry looked at there.
std::optional<FileFacts> factsAt(const std::filesystem::path& path, int flags) {
  struct stat status {};
  if (path.native().size() < PATH_MAX) {
    if (::fstatat(AT_FDCWD, path.c_str(), &status, flags) != 0) return std::nullopt;
    return factsFrom(status);
  }
  const int folder = openFolderPath(path.parent_path());
  if (folder < 0) return std::nullopt;
  const int result = ::fstatat(folder, path.filename().c_str(), &status, flags);
  ::close(folder);
  if (result != 0) return std::nullopt;
  return factsFrom(status);
}

}  // namespace

std::optional<FileFacts> factsOf(const std::filesystem::path& path) { return factsAt(path, 0); }

std::optional<FileFacts> factsOfEntry(const std::filesystem::path& path) {
  return factsAt(path, AT_SYMLINK_NOFOLLOW);
}

std::string unusableNameReason(const std::filesystem::path& /*path*/, NameUse /*use*/) {
  return {};  // every name is a file's
}

}  // namespace files
