// Who may read a file on POSIX systems (Readers in readers.h): its owner,
// group, mode and access ACL, asked as the system asks them when a user
// opens it, so that an output made from it gives its text to no one else.
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "files/file_layer_posix.h"
#include "files/quoting.h"
#include "files/readers.h"

namespace files {
namespace {

constexpr std::uint16_t kRead = 4;
constexpr std::uint32_t kAclVersion = 2;  // of the attribute's layout
constexpr std::size_t kAclHeaderSize = 4, kAclEntrySize = 8;

// The attribute is little-endian whatever the processor (the kernel's
// posix_acl_xattr structures are __le16 and __le32).
std::uint32_t littleEndian(const unsigned char* at, int bytes) {
  std::uint32_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = value << 8 | at[i];
  return value;
}

void putLittleEndian(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i, value >>= 8) out.push_back(static_cast<char>(value & 0xff));
}

// The groups user belongs to: the primary one of the user database and the
// others it lists. Empty for a user it does not know.
std::vector<gid_t> groupsOf(uid_t user) {
  passwd entry{};
  passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
    return {};
  }
  std::vector<gid_t> groups(64);
  int count = static_cast<int>(groups.size());
  while (::getgrouplist(entry.pw_name, entry.pw_gid, groups.data(), &count) < 0) {
    groups.resize(static_cast<std::size_t>(count) * 2);
    count = static_cast<int>(groups.size());
  }
  groups.resize(static_cast<std::size_t>(count));
  return groups;
}

const AclEntry* entryOf(const std::vector<AclEntry>& acl, std::uint16_t tag) {
  const auto found =
      std::find_if(acl.begin(), acl.end(), [tag](const AclEntry& e) { return e.tag == tag; });
  return found == acl.end() ? nullptr : &*found;
}

// The rights the mask leaves to an entry of the group class.
std::uint16_t masked(const std::vector<AclEntry>& acl, std::uint16_t rights) {
  const AclEntry* mask = entryOf(acl, kAclMask);
  return mask != nullptr ? rights & mask->rights : rights;
}

}  // namespace

std::string userName(uid_t user) {
  passwd entry{};
  passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
    return found->pw_name;
  }
  return "user " + std::to_string(user);
}

std::vector<AclEntry> aclEntriesOf(const std::string& value) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(value.data());
  if (value.size() < kAclHeaderSize || (value.size() - kAclHeaderSize) % kAclEntrySize != 0 ||
      littleEndian(bytes, 4) != kAclVersion) {
    return {};
  }
  std::vector<AclEntry> entries;
  for (std::size_t at = kAclHeaderSize; at < value.size(); at += kAclEntrySize) {
    entries.push_back({static_cast<std::uint16_t>(littleEndian(bytes + at, 2)),
                       static_cast<std::uint16_t>(littleEndian(bytes + at + 2, 2)),
                       littleEndian(bytes + at + 4, 4)});
  }
  return entries;
}

std::string aclValueOf(const std::vector<AclEntry>& entries) {
  std::string value;
  putLittleEndian(value, kAclVersion, 4);
  for (const AclEntry& entry : entries) {
    putLittleEndian(value, entry.tag, 2);
    putLittleEndian(value, entry.rights, 2);
    putLittleEndian(value, entry.id, 4);
  }
  return value;
}

// As the system checks access: root reads everything; the owner by the
// owner's bits; a user named in the ACL by that entry; a member of the
// file's group or of a group named in the ACL by the first of those entries
// that grants it, or not at all where some match and none grants it; anyone
// else by the bits of others.
bool Readers::userMayRead(uid_t user) const {
  if (user == 0) return true;
  if (user == owner) return (mode & S_IRUSR) != 0;
  if (acl.empty()) {
    const std::vector<gid_t> groups = groupsOf(user);
    if (std::find(groups.begin(), groups.end(), group) != groups.end()) {
      return (mode & S_IRGRP) != 0;
    }
    return othersMayRead();
  }
  for (const AclEntry& entry : acl) {
    if (entry.tag == kAclUser && entry.id == user) return (masked(acl, entry.rights) & kRead) != 0;
  }
  const std::vector<gid_t> groups = groupsOf(user);
  bool inAGroup = false;
  for (const AclEntry& entry : acl) {
    const bool groupEntry = entry.tag == kAclOwningGroup || entry.tag == kAclGroup;
    const gid_t named = entry.tag == kAclOwningGroup ? group : static_cast<gid_t>(entry.id);
    if (!groupEntry || std::find(groups.begin(), groups.end(), named) == groups.end()) continue;
    if ((masked(acl, entry.rights) & kRead) != 0) return true;
    inAGroup = true;
  }
  return !inAGroup && othersMayRead();
}

bool Readers::groupMayRead(gid_t asked) const {
  if (othersMayRead()) return true;
  if (acl.empty()) return asked == group && (mode & S_IRGRP) != 0;
  return std::any_of(acl.begin(), acl.end(), [&](const AclEntry& entry) {
    const bool names = (entry.tag == kAclOwningGroup && asked == group) ||
                       (entry.tag == kAclGroup && entry.id == asked);
    return names && (masked(acl, entry.rights) & kRead) != 0;
  });
}

bool Readers::othersMayRead() const {
  const AclEntry* others = entryOf(acl, kAclOthers);
  return others != nullptr ? (others->rights & kRead) != 0 : (mode & S_IROTH) != 0;
}

namespace {

// The access ACL's entries, read by getAttribute(buffer, size) as
// fgetxattr or getxattr reads it; none where there is none.
template <typename GetAttribute>
std::vector<AclEntry> accessAclOf(GetAttribute getAttribute) {
  char value[1024];  // 127 entries; a longer ACL is read at its size
  ssize_t size = getAttribute(value, sizeof value);
  if (size > 0) return aclEntriesOf(std::string(value, static_cast<std::size_t>(size)));
  if (size == 0 || errno != ERANGE) return {};
  size = getAttribute(nullptr, 0);
  if (size <= 0) return {};
  std::string whole(static_cast<std::size_t>(size), '\0');
  size = getAttribute(whole.data(), whole.size());
  return size > 0 ? aclEntriesOf(whole.substr(0, static_cast<std::size_t>(size)))
                  : std::vector<AclEntry>{};
}

std::shared_ptr<Readers> readersFrom(const std::filesystem::path& shownAs,
                                     const struct stat& status) {
  auto readers = std::make_shared<Readers>();
  readers->file = shownAs;
  readers->owner = status.st_uid;
  readers->group = status.st_gid;
  readers->mode = status.st_mode & 07777;
  return readers;
}

}  // namespace

ReadersOf readersOf(int fd, const std::filesystem::path& shownAs, const struct stat& status) {
  auto readers = readersFrom(shownAs, status);
  readers->acl = accessAclOf([fd](void* value, std::size_t size) {
    return ::fgetxattr(fd, kAccessAclAttribute, value, size);
  });
  return readers;
}

std::string plantedOutputRefusal(const std::filesystem::path& input,
                                 const std::filesystem::path& output) {
  struct stat inputStatus {};
  struct stat outputStatus {};
  if (::stat(input.c_str(), &inputStatus) != 0 || ::stat(output.c_str(), &outputStatus) != 0 ||
      outputStatus.st_uid == ::geteuid()) {
    return {};
  }
  auto readers = readersFrom(input, inputStatus);
  readers->acl = accessAclOf([&input](void* value, std::size_t size) {
    return ::getxattr(input.c_str(), kAccessAclAttribute, value, size);
  });
  const std::string refusal = plantedFileRefusal(outputStatus.st_uid, *readers);
  if (refusal.empty()) return {};
  return FileError(FileError::Operation::Create, output,
                   std::make_error_code(std::errc::operation_not_permitted), refusal)
      .what();
}

std::string plantedFileRefusal(uid_t owner, const Readers& readers) {
  if (owner == ::geteuid() || readers.userMayRead(owner)) return {};
  return "owned by " + userName(owner) + ", who may not read " + quotedPath(readers.file) +
         "; not replaced";
}

mode_t readableModeFor(mode_t mode, gid_t group, const Readers& readers) {
  if (!readers.groupMayRead(group)) mode &= ~mode_t{S_IRGRP};
  if (!readers.othersMayRead()) mode &= ~mode_t{S_IROTH};
  return mode;
}

std::vector<AclEntry> readableAclFor(std::vector<AclEntry> acl, gid_t group,
                                     const Readers& readers) {
  for (AclEntry& entry : acl) {
    const bool mayRead = entry.tag == kAclUser          ? readers.userMayRead(entry.id)
                         : entry.tag == kAclOwningGroup ? readers.groupMayRead(group)
                         : entry.tag == kAclGroup       ? readers.groupMayRead(entry.id)
                         : entry.tag == kAclOthers
                             ? readers.othersMayRead()
                             : true;  // the owner, who may; the mask, which grants nothing
    if (!mayRead) entry.rights &= static_cast<std::uint16_t>(~kRead);
  }
  return acl;
}

}  // namespace files
