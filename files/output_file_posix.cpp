// OutputFile on POSIX systems: a temporary file (unnamed where the file
// system offers it) that takes its name, and the metadata of the file it
// replaces, only in commit().
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "files/file_error.h"
#include "files/file_facts.h"
#include "files/file_layer_posix.h"
#include "files/output_file.h"

namespace files {

// What the system holds of an output file: the descriptors of the file and
// of the folder it goes into, and its names there. Its end closes them and
// removes a temporary file that was never committed.
struct OutputFile::Native {
  int folder = -1;         // the folder the file goes into; none for standard output
  std::string name;        // its name there (a link's target, followed)
  std::string hiddenName;  // the temporary file's name while it has one
  int slot = -1;           // its entry among the names a signal removes
  int fd = -1;
  bool unnamed = false;          // a file that has no name yet (O_TMPFILE)
  bool nameBeforeClose = false;  // close() in this folder reports no write error
  bool reserved = false;         // reserve() allocated its space: commit() trims it
  std::uint64_t allocated = 0;   // the file's allocated size after reserve()

  Native() = default;
  Native(const Native&) = delete;
  Native& operator=(const Native&) = delete;
  ~Native() {
    if (folder < 0) return;  // standard output is not ours to close
    if (fd >= 0) ::close(fd);
    if (!hiddenName.empty()) ::unlinkat(folder, hiddenName.c_str(), 0);
    leaveTemporary(slot);
    ::close(folder);
  }
};

void OutputFile::NativeEnd::operator()(Native* native) const { delete native; }

namespace {

[[noreturn]] void refuse(FileError::Operation operation, const std::filesystem::path& target,
                         std::error_code code, const std::string& detail = {}) {
  throw FileError(operation, target, code, detail);
}

// What may not be replaced, even when replacing is asked for: anything but a
// regular file. Opening a device, FIFO or socket for writing would write into
// it, and renaming over it would put a file in its place (as root even over
// /dev/null). Looked at through links, so /proc/self/fd/1 is what it names.
void checkReplaceable(FileError::Operation operation, const std::filesystem::path& target,
                      mode_t mode) {
  if (S_ISDIR(mode)) refuse(operation, target, std::make_error_code(std::errc::is_a_directory));
  if (!S_ISREG(mode)) {
    refuse(operation, target, std::make_error_code(std::errc::invalid_argument),
           notRegularFileReason(fileTypeOf(mode)) + "; not replaced");
  }
}

// Where an output replacing what has its name goes: the folder and name of
// the regular file there, or at the end of the links there that may be
// followed; the name itself where nothing has it yet. Refuses a link that
// may not be followed, a link to nothing (whose target would be created
// wherever the link's owner chose, as cp refuses it too), anything but a
// regular file, and a file this process may not write.
Folder::Target replaceableTarget(const Folder& folder, const std::string& name,
                                 const std::filesystem::path& target) {
  Folder::Target found = folder.follow(name, target, FileError::Operation::Create);
  if (!found.exists) {
    if (!found.followed) return found;
    refuse(FileError::Operation::Create, target, std::make_error_code(std::errc::invalid_argument),
           "a symbolic link to a missing file; not followed");
  }
  checkReplaceable(FileError::Operation::Create, target, found.mode);
  const int at = descriptorOf(found.folder);
  // The new file takes the name by renaming, which the file's own
  // permissions do not govern: a file that could not be opened for writing
  // is refused, as opening it would be (effective rights, so root still may).
  if (::faccessat(at, found.name.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0) {
    refuse(FileError::Operation::Create, target, lastError());
  }
  return found;
}

// Gives the open file fd (an unnamed one) the name in folder, as linkat
// does; 0, or -1 with errno. Linux 6.10 and later let a process link a file
// it opened itself by its descriptor (AT_EMPTY_PATH); before, only a
// privileged one could, and the file is linked through its name in
// /proc/self/fd, which costs a look-up of that path (a tenth of a small
// file's conversion, bench/README.md).
int linkOpenFile(int fd, int folder, const char* name) {
  static std::atomic<bool> byDescriptor{true};
  if (byDescriptor.load(std::memory_order_relaxed)) {
    if (::linkat(fd, "", folder, name, AT_EMPTY_PATH) == 0) return 0;
    if (errno != ENOENT && errno != EPERM && errno != EINVAL) return -1;
    byDescriptor.store(false, std::memory_order_relaxed);
  }
  char self[64];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
  return ::linkat(AT_FDCWD, self, folder, name, AT_SYMLINK_FOLLOW);
}

bool unnamedFilesUnsupported(int error) {
  return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

// Copies the extended attributes a careful file saver keeps: the user's own
// (user.*) and the access ACL (system.posix_acl_access), this with the read
// right taken from whoever readers leave out. Where one cannot be read or
// set (no permission, no support) the file goes without it. A link put in
// the file's place meanwhile is not followed. Returns the ACL's entries as
// set, none where the file had no ACL.
std::vector<AclEntry> copyExtendedAttributes(const std::string& from, int to, gid_t group,
                                             const Readers* readers) {
  std::vector<char> names(4096);
  ssize_t size = ::llistxattr(from.c_str(), names.data(), names.size());
  if (size < 0 && errno == ERANGE) {
    size = ::llistxattr(from.c_str(), nullptr, 0);
    if (size <= 0) return {};
    names.resize(static_cast<std::size_t>(size));
    size = ::llistxattr(from.c_str(), names.data(), names.size());
  }
  if (size <= 0) return {};
  std::vector<AclEntry> acl;
  std::vector<char> value;
  for (const char* name = names.data(); name < names.data() + size; name += std::strlen(name) + 1) {
    const std::string_view view(name);
    const bool isAcl = view == kAccessAclAttribute;
    if (!view.starts_with("user.") && !isAcl) continue;
    const ssize_t length = ::lgetxattr(from.c_str(), name, nullptr, 0);
    if (length < 0) continue;
    value.resize(static_cast<std::size_t>(length) + 1);
    const ssize_t got = ::lgetxattr(from.c_str(), name, value.data(), value.size());
    if (got < 0) continue;
    std::string bytes(value.data(), static_cast<std::size_t>(got));
    if (isAcl) {
      acl = aclEntriesOf(bytes);
      if (readers != nullptr) acl = readableAclFor(std::move(acl), group, *readers);
      if (acl.empty()) continue;  // no ACL this layer knows: left out rather than copied blind
      bytes = aclValueOf(acl);
    }
    if (::fsetxattr(to, name, bytes.data(), bytes.size(), 0) != 0 && isAcl) acl.clear();
  }
  return acl;
}

// The rights the ACL's mask gives the group class, as a mode's group bits:
// with an ACL, the mode's group bits are the mask.
mode_t groupBitsOfMask(const std::vector<AclEntry>& acl, mode_t mode) {
  for (const AclEntry& entry : acl) {
    if (entry.tag == kAclMask) return (mode & ~mode_t{S_IRWXG}) | (mode_t{entry.rights} << 3);
  }
  return mode;
}

// Whether a failed fchmod only says that the file system keeps no modes of
// its own (fusefat answers ENOSYS; vfat and exFAT allow their mount's alone).
bool keepsNoModes(int error) { return error == ENOSYS || error == EOPNOTSUPP || error == EPERM; }

// Writes every byte of parts, as many writes as it takes.
void writeFully(int fd, const std::filesystem::path& target, iovec* parts, int count) {
  while (count > 0) {
    const ssize_t n = ::writev(fd, parts, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw FileError(FileError::Operation::Write, target, lastError());
    }
    auto done = static_cast<std::size_t>(n);
    while (count > 0 && done >= parts->iov_len) {
      done -= parts->iov_len;
      ++parts;
      --count;
    }
    if (count > 0) {
      parts->iov_base = static_cast<char*>(parts->iov_base) + done;
      parts->iov_len -= done;
    }
  }
}

}  // namespace

OutputFile OutputFile::create(const Folder& folder, const std::string& name,
                              const std::filesystem::path& target, const OutputOptions& options) {
  prepareSignals();
  if (name.size() > NAME_MAX) {
    refuse(FileError::Operation::Create, target,
           std::make_error_code(std::errc::filename_too_long));
  }
  NativePart file(new Native);
  // Every later step works in the folder the file goes into, whatever
  // becomes of its path.
  if (options.existing == Existing::Replace) {
    Folder::Target destination = replaceableTarget(folder, name, target);
    if (destination.exists && options.readers) {
      if (const std::string refusal = plantedFileRefusal(destination.owner, *options.readers);
          !refusal.empty()) {
        refuse(FileError::Operation::Create, target,
               std::make_error_code(std::errc::operation_not_permitted), refusal);
      }
    }
    file->name = std::move(destination.name);
    file->folder = descriptorOf(destination.folder.releaseHandle());
  } else {
    // Nothing is looked up at the name first: what is there when the file
    // is committed makes the commit fail (std::errc::file_exists), and a
    // caller that plans its outputs has looked already (one system call of
    // a small file's few).
    file->name = name;
    file->folder = ::fcntl(descriptorOf(folder), F_DUPFD_CLOEXEC, 0);
    if (file->folder < 0) refuse(FileError::Operation::Create, target, lastError());
  }
  file->nameBeforeClose = folderFactsOf(file->folder).nameBeforeClose;
  const auto mode = static_cast<mode_t>(options.newFileMode & 07777);

  if (!options.namedTemporary && canNameUnnamedFiles()) {
    file->fd = ::openat(file->folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (file->fd >= 0) {
      file->unnamed = true;
      return OutputFile(target, options, std::move(file));
    }
    if (!unnamedFilesUnsupported(errno)) refuse(FileError::Operation::Create, target, lastError());
  }
  // A file being replaced may be private: its successor is kept private
  // while it is written, and gets the file's mode at commit().
  struct stat existing {};
  const bool replaces =
      options.existing == Existing::Replace &&
      ::fstatat(file->folder, file->name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    file->hiddenName = temporaryNameFor(file->name);
    file->slot = enterTemporary(file->folder, file->hiddenName);
    file->fd = ::openat(file->folder, file->hiddenName.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, replaces ? 0600 : mode);
    if (file->fd >= 0) return OutputFile(target, options, std::move(file));
    const int error = errno;
    leaveTemporary(file->slot);
    file->hiddenName.clear();
    if (error != EEXIST) {
      refuse(FileError::Operation::Create, target, {error, std::generic_category()});
    }
  }
  refuse(FileError::Operation::Create, target, std::make_error_code(std::errc::file_exists));
}

namespace {

// A pipe takes the text fastest in large pieces: with the usual 64 KiB its
// reader is woken for every 64 KiB, and the writer waits for it as often.
// 1 MiB, the most an unprivileged process may ask for (pipe-max-size), made
// 'rec2txt -o - big.rec | cat >/dev/null' about three times as fast
// (bench/README.md). A pipe already larger is left so; where the system
// refuses (the user's pipes hold their limit), the pipe stays as it was.
constexpr int kPipeBytes = 1 << 20;

void enlargePipe(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISFIFO(status.st_mode)) return;
  if (::fcntl(fd, F_GETPIPE_SZ) < kPipeBytes) ::fcntl(fd, F_SETPIPE_SZ, kPipeBytes);
}

// Space allocated ahead of the writes beyond what reserve() was asked for: a
// step is a few of the converter's blocks, and at most this much is trimmed
// again at the end.
constexpr std::uint64_t kAllocationStep = 16 << 20;

// Has the file system allocate the file's space up to end; 0, or the
// system's error that kept it from allocating.
int allocateTo(OutputFile::Native& file, std::uint64_t end) {
  if (::fallocate(file.fd, 0, static_cast<off_t>(file.allocated),
                  static_cast<off_t>(end - file.allocated)) != 0) {
    return errno;
  }
  file.allocated = end;
  return 0;
}

}  // namespace

OutputFile OutputFile::standardOutput() {
  enlargePipe(STDOUT_FILENO);
  NativePart file(new Native);
  file->fd = STDOUT_FILENO;
  OutputFile out("standard output", OutputOptions(), std::move(file));
  out.inPlace_ = true;
  return out;
}

void OutputFile::allocateAhead(std::uint64_t leastSize) {
  Native& file = *native_;
  file.reserved = true;
  writer_.align();
  int error = allocateTo(file, std::max(leastSize, kAllocationStep));
  if (error != 0 && leastSize < kAllocationStep) {
    error = allocateTo(file, leastSize);  // the step was more than needed
  }
  // The least the output will take does not fit: said now, not once the
  // writes have filled the disk up to the brim.
  if (error == ENOSPC || error == EDQUOT) {
    throw FileError(FileError::Operation::Write, target_, {error, std::generic_category()});
  }
  if (error != 0) file.allocated = UINT64_MAX;  // not again: the writes allocate as they go
}

void OutputFile::makeRoomFor(std::uint64_t end) {
  Native& file = *native_;
  if (!file.reserved || end <= file.allocated) return;
  // Past the least size, space that cannot be had is left to the writes,
  // which report it if the bytes do not fit.
  if (allocateTo(file, std::max(end, file.allocated + kAllocationStep)) != 0) {
    file.allocated = UINT64_MAX;
  }
}

void OutputFile::writeAll(std::span<const AlignedWriter::Piece> pieces) {
  iovec parts[2];
  int count = 0;
  for (const AlignedWriter::Piece& piece : pieces) {
    // iovec's pointer is not const
    parts[count++] = {const_cast<char*>(piece.data), piece.size};
  }
  writeFully(native_->fd, target_, parts, count);
}

void OutputFile::giveBackUnwritten() {
  // Also after an allocation that failed, which may have allocated a part.
  if (native_->reserved && ::ftruncate(native_->fd, static_cast<off_t>(writer_.written())) != 0) {
    throw FileError(FileError::Operation::Write, target_, lastError());
  }
}

// Gives the new file what the file it replaces carried, as careful savers do:
// owner and group where this process may set them, the ACL and user extended
// attributes, and the mode; but no one the input's readers leave out gets
// read access by them, and a file of another user who may not read the
// input is refused (plantedFileRefusal). The set-user-ID and set-group-ID
// bits are kept only with the owner and group they were granted by: a file
// written by root over another user's set-user-ID program must not become a
// set-user-ID root program. The ACL goes before the mode, whose group bits
// are the ACL's mask. What the file system cannot keep (FAT keeps no owners
// or modes) it goes without.
bool OutputFile::takeOverReplaced() {
  if (options_.existing != Existing::Replace) return false;
  const Native& file = *native_;
  struct stat old {};
  // Nothing to replace; or a link put in the file's place since it was
  // looked at, which the rename then replaces without following.
  if (::fstatat(file.folder, file.name.c_str(), &old, AT_SYMLINK_NOFOLLOW) != 0 ||
      S_ISLNK(old.st_mode)) {
    return false;
  }
  checkReplaceable(FileError::Operation::Commit, target_, old.st_mode);
  const Readers* const readers = options_.readers.get();
  if (readers != nullptr) {
    if (const std::string refusal = plantedFileRefusal(old.st_uid, *readers); !refusal.empty()) {
      throw FileError(FileError::Operation::Commit, target_,
                      std::make_error_code(std::errc::operation_not_permitted), refusal);
    }
  }
  otherNames_ = old.st_nlink - 1;
  // Where the owner may not be given, the group alone may be; where neither
  // may, the file stays the process's, and the check below clears the set-ID bits.
  [[maybe_unused]] const bool ownedAsBefore =
      ::fchown(file.fd, old.st_uid, old.st_gid) == 0 ||
      ::fchown(file.fd, static_cast<uid_t>(-1), old.st_gid) == 0;
  struct stat now {};
  ::fstat(file.fd, &now);
  mode_t mode = old.st_mode & 07777;
  if (now.st_uid != old.st_uid || now.st_gid != old.st_gid) mode &= ~mode_t{S_ISUID | S_ISGID};
  char folder[64];
  std::snprintf(folder, sizeof folder, "/proc/self/fd/%d/", file.folder);
  const std::vector<AclEntry> acl =
      copyExtendedAttributes(folder + file.name, file.fd, old.st_gid, readers);
  if (!acl.empty()) {
    mode = groupBitsOfMask(acl, mode);
    if (readers != nullptr && !readers->othersMayRead()) mode &= ~mode_t{S_IROTH};
  } else if (readers != nullptr) {
    mode = readableModeFor(mode, old.st_gid, *readers);
  }
  if (::fchmod(file.fd, mode) != 0 && !keepsNoModes(errno)) {
    throw FileError(FileError::Operation::Write, target_, lastError());
  }
  return true;
}

void OutputFile::syncData() {
  if (::fsync(native_->fd) != 0) throw FileError(FileError::Operation::Write, target_, lastError());
}

namespace {

// Gives the unnamed file its own name in one linkat, which fails when the
// name is taken by anything (a dangling link too), so it never replaces: no
// hidden name, no rename. Used only where close() reports no write error
// (see closeReportsNoWriteErrors), so that naming before closing loses no
// report. Returns false when a file appeared meanwhile that may be replaced.
bool linkToOwnName(OutputFile::Native& file, const std::filesystem::path& target,
                   Existing existing) {
  if (linkOpenFile(file.fd, file.folder, file.name.c_str()) != 0) {
    if (errno == EEXIST && existing == Existing::Replace) return false;
    throw FileError(FileError::Operation::Commit, target, lastError());
  }
  file.unnamed = false;
  if (::close(std::exchange(file.fd, -1)) != 0) {
    // Not expected on these file systems; should it happen, the file that
    // was just named is taken back rather than left without its report.
    const std::error_code code = lastError();
    ::unlinkat(file.folder, file.name.c_str(), 0);
    throw FileError(FileError::Operation::Write, target, code);
  }
  return true;
}

// Gives the unnamed file a hidden name, so that close() can still refuse
// it; the name exists only until the rename, entered in the table so that
// a signal meanwhile removes it.
void linkToHiddenName(OutputFile::Native& file, const std::filesystem::path& target) {
  while (true) {
    file.hiddenName = temporaryNameFor(file.name);
    file.slot = enterTemporary(file.folder, file.hiddenName);
    if (linkOpenFile(file.fd, file.folder, file.hiddenName.c_str()) == 0) break;
    const int error = errno;
    leaveTemporary(file.slot);
    file.hiddenName.clear();
    if (error != EEXIST) {
      throw FileError(FileError::Operation::Commit, target, {error, std::generic_category()});
    }
  }
  file.unnamed = false;
}

// Moves the finished file from its hidden name to its own, as existing says.
void renameToOwnName(const OutputFile::Native& file, const std::filesystem::path& target,
                     Existing existing) {
  const int folder = file.folder;
  const char* const from = file.hiddenName.c_str();
  const char* const to = file.name.c_str();
  if (existing == Existing::Replace) {
    if (::renameat(folder, from, folder, to) != 0) {
      throw FileError(FileError::Operation::Commit, target, lastError());
    }
    return;
  }
  if (::renameat2(folder, from, folder, to, RENAME_NOREPLACE) == 0) return;
  if (errno != EINVAL && errno != ENOSYS)
    throw FileError(FileError::Operation::Commit, target, lastError());
  // Without RENAME_NOREPLACE (older NFS, some FUSE file systems): a new link
  // fails as well when the name is taken.
  if (::linkat(folder, from, folder, to, 0) == 0) {
    ::unlinkat(folder, from, 0);
    return;
  }
  if (errno != EPERM && errno != EOPNOTSUPP) {
    throw FileError(FileError::Operation::Commit, target, lastError());
  }
  // No hard links either (FAT): a last look just before the rename.
  struct stat existingEntry {};
  if (::fstatat(folder, to, &existingEntry, AT_SYMLINK_NOFOLLOW) == 0) {
    throw FileError(FileError::Operation::Commit, target,
                    std::make_error_code(std::errc::file_exists));
  }
  if (::renameat(folder, from, folder, to) != 0) {
    throw FileError(FileError::Operation::Commit, target, lastError());
  }
}

}  // namespace

// An unnamed file where nothing is replaced takes its name at once, where
// closing after cannot fail; any other is closed under a hidden name first,
// close() reporting a deferred write error (NFS, quotas) before the file is
// safe, and renamed.
void OutputFile::putInPlace(bool replaces) {
  Native& file = *native_;
  if (file.unnamed && file.nameBeforeClose && !replaces &&
      linkToOwnName(file, target_, options_.existing)) {
    return;
  }
  if (file.unnamed) linkToHiddenName(file, target_);
  if (::close(std::exchange(file.fd, -1)) != 0) {
    throw FileError(FileError::Operation::Write, target_, lastError());
  }
  renameToOwnName(file, target_, options_.existing);
  file.hiddenName.clear();
  leaveTemporary(file.slot);
}

void OutputFile::syncFolder() {
  const int fd = ::openat(native_->folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;  // a folder that cannot be read cannot be synced; nothing lost
  ::fsync(fd);         // EINVAL where a file system has nothing to sync
  ::close(fd);
}

}  // namespace files
