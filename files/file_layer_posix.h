// What the POSIX sources of the file layer share with each other; nothing
// outside them includes it. The Windows sources have their own
// (file_layer_windows.h).
#ifndef FILES_FILE_LAYER_POSIX_H_
#define FILES_FILE_LAYER_POSIX_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "files/folder.h"
#include "files/native_handle.h"
#include "files/readers.h"

namespace files {

// The descriptor a NativeHandle holds.
inline int descriptorOf(NativeHandle handle) { return static_cast<int>(handle); }
inline int descriptorOf(const Folder& folder) { return descriptorOf(folder.handle()); }

// errno as an error code.
std::error_code lastError();

// Opens the folder at path, following links as the path gives them, as
// open(O_PATH | O_DIRECTORY) does, but at any length: a path longer than the
// system looks up at once is looked up in runs of its parts. Returns the
// descriptor, or -errno.
int openFolderPath(const std::filesystem::path& path);

// How messages name a user: by name where the user database has one
// ("nobody"), else by number ("user 1234").
std::string userName(uid_t user);

// One entry of an access ACL, as the system.posix_acl_access attribute holds
// it (linux/posix_acl_xattr.h): what kind of entry (kAcl*), the rights
// (4 read, 2 write, 1 execute) and the user or group it names.
struct AclEntry {
  std::uint16_t tag = 0;
  std::uint16_t rights = 0;
  std::uint32_t id = 0;
};
inline constexpr std::uint16_t kAclOwner = 0x01, kAclUser = 0x02, kAclOwningGroup = 0x04,
                               kAclGroup = 0x08, kAclMask = 0x10, kAclOthers = 0x20;
inline constexpr const char* kAccessAclAttribute = "system.posix_acl_access";

// The entries of an attribute's value; empty when it is no access ACL.
std::vector<AclEntry> aclEntriesOf(const std::string& value);
std::string aclValueOf(const std::vector<AclEntry>& entries);

struct Readers {
  std::filesystem::path file;  // as messages name it
  uid_t owner = 0;
  gid_t group = 0;
  mode_t mode = 0;
  std::vector<AclEntry> acl;  // empty where the file has no ACL beyond its mode

  // Whether user could open the file for reading, as the system decides it.
  bool userMayRead(uid_t user) const;
  // Whether every member of group may: through the group's own entry, or
  // because everyone may.
  bool groupMayRead(gid_t group) const;
  bool othersMayRead() const;
};

// Who may read the file open as fd, of status.
ReadersOf readersOf(int fd, const std::filesystem::path& shownAs, const struct stat& status);

// Why a file of owner at the output's name may not take readers' text:
// empty when owner may read it, or is the user running.
std::string plantedFileRefusal(uid_t owner, const Readers& readers);

// The mode and the access ACL of a replaced file, of group, with the read
// right taken from every class of people readers leave out.
mode_t readableModeFor(mode_t mode, gid_t group, const Readers& readers);
std::vector<AclEntry> readableAclFor(std::vector<AclEntry> acl, gid_t group,
                                     const Readers& readers);

// The hidden name a temporary file for name takes in its folder.
std::string temporaryNameFor(const std::string& name);

// What the layer needs to know of a folder's file system.
struct FileSystemKind {
  bool foldsCase = false;   // see foldsCase() in case_folding.h
  bool keepsOwners = true;  // false where every file shows the mount's owner (FAT, exFAT)
  bool closeReportsNoWriteErrors = false;  // close() does nothing that can fail (ext4, XFS, ...)
};
FileSystemKind fileSystemOf(int folderFd);

// What this process learns about a folder the first time it writes there,
// when it also removes the stale temporary files in it.
struct FolderFacts {
  // A finished file may take its name before close(): see OutputFile::commit().
  bool nameBeforeClose = false;
};
FolderFacts folderFactsOf(int folderFd);

// The names that every signal ending the process removes first: a named
// temporary file is entered while it exists. enterTemporary returns its
// slot, -1 when the table is full (the file is then removed on every path
// but a signal's); leaveTemporary frees the slot and sets it to -1.
int enterTemporary(int folderFd, const std::string& name);
void leaveTemporary(int& slot);
// Installs the handlers, once, before the first output.
void prepareSignals();

// Whether /proc/self/fd names open files, as linkat needs to give an
// unnamed temporary file its name without privileges.
bool canNameUnnamedFiles();

}  // namespace files

#endif  // FILES_FILE_LAYER_POSIX_H_
