// What the file layer needs to know of a folder's file system on Linux:
// whether it compares names without regard to case, whether it keeps owners
// and modes, and whether close() can report a write error.
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>

#include "files/file_layer_posix.h"

namespace files {
namespace {

// Magic numbers linux/magic.h lacks.
constexpr std::uint32_t kNtfsMagic = 0x5346544e;   // the old ntfs driver
constexpr std::uint32_t kNtfs3Magic = 0x7366746e;  // ntfs3

// The kind of the FUSE file system of device dev, as /proc/self/mountinfo
// names it: "fusefat" for "fuse.fusefat"; empty for "fuseblk" (exfat-fuse,
// ntfs-3g), whose kind the system does not say, and when it is not found.
std::string fuseKindOf(dev_t dev) {
  static std::mutex mutex;
  static std::map<dev_t, std::string> known;
  std::lock_guard lock(mutex);
  if (const auto found = known.find(dev); found != known.end()) return found->second;
  const std::string device = std::to_string(major(dev)) + ":" + std::to_string(minor(dev));
  std::ifstream mounts("/proc/self/mountinfo");
  std::string kind;
  for (std::string line; std::getline(mounts, line);) {
    // "36 35 0:44 / /mnt rw,relatime shared:1 - fuse.fusefat fusefat rw,user_id=0"
    std::istringstream fields(line);
    std::string id, parent, numbers;
    fields >> id >> parent >> numbers;
    if (numbers != device) continue;
    const std::size_t separator = line.find(" - ");
    if (separator == std::string::npos) break;
    std::istringstream(line.substr(separator + 3)) >> kind;
    kind = kind.starts_with("fuse.") ? kind.substr(5) : std::string();
    break;
  }
  known.emplace(dev, kind);
  return kind;
}

// FUSE file systems known to keep names and owners as POSIX ones do; any
// other kind, and one that cannot be told, is taken to be like FAT.
bool isPosixLikeFuse(const std::string& kind) {
  constexpr const char* kPosixLike[] = {"sshfs", "fuse-overlayfs"};
  return std::find(std::begin(kPosixLike), std::end(kPosixLike), kind) != std::end(kPosixLike);
}

// Whether the folder is one of ext4's or f2fs's case-insensitive folders.
bool isCasefoldFolder(int folderFd) {
  const int fd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  long flags = 0;
  const bool casefold = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_CASEFOLD_FL) != 0;
  ::close(fd);
  return casefold;
}

}  // namespace

FileSystemKind fileSystemOf(int folderFd) {
  struct statfs fileSystem {};
  if (::fstatfs(folderFd, &fileSystem) != 0) return {};
  FileSystemKind kind;
  // f_type is a signed int on 32-bit x86 and the magic numbers above 2^31
  // would not fit it: compare them as the unsigned 32 bits they are.
  switch (static_cast<std::uint32_t>(fileSystem.f_type)) {
    case EXT4_SUPER_MAGIC:  // also ext2 and ext3
    case F2FS_SUPER_MAGIC:
      kind.closeReportsNoWriteErrors = true;
      kind.foldsCase = isCasefoldFolder(folderFd);
      break;
    // Local file systems that do nothing at close(): write-back errors
    // surface only at fsync. Elsewhere (NFS, FUSE, CIFS, overlays) close()
    // may flush and fail.
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC: kind.closeReportsNoWriteErrors = true; break;
    case MSDOS_SUPER_MAGIC:
    case EXFAT_SUPER_MAGIC:
    case kNtfsMagic:
    case kNtfs3Magic:
    case CIFS_SUPER_MAGIC:
    case SMB2_SUPER_MAGIC:
      kind.foldsCase = true;
      kind.keepsOwners = false;
      break;
    case FUSE_SUPER_MAGIC: {
      struct stat folder {};
      const bool posixLike =
          ::fstat(folderFd, &folder) == 0 && isPosixLikeFuse(fuseKindOf(folder.st_dev));
      kind.foldsCase = !posixLike;
      kind.keepsOwners = posixLike;
      break;
    }
    default: break;
  }
  return kind;
}

bool foldsCase(const std::filesystem::path& folder) {
  const int fd = openFolderPath(folder);
  if (fd < 0) return false;
  const bool folds = fileSystemOf(fd).foldsCase;
  ::close(fd);
  return folds;
}

}  // namespace files
