// What one stat() tells about a path, for planning a run over many files with
// one system call per file: which file it is (so that two spellings of one
// file, or a hard link, are known as the same), what kind, and when it last
// changed. Part of the file layer, beside file_io.h.
#ifndef FILES_FILE_FACTS_H_
#define FILES_FILE_FACTS_H_

#include <compare>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace files {

// A file, whatever path leads to it.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  auto operator<=>(const FileIdentity&) const = default;
};

struct FileFacts {
  FileIdentity identity;
  std::filesystem::file_type type = std::filesystem::file_type::unknown;
  std::int64_t modifiedNs = 0;  // last modification, in nanoseconds since 1970
  std::uint64_t size = 0;       // in bytes
  // The user it belongs to. On Windows, whose users are no numbers: 0 for
  // this user, an administrator or the system, 1 for another user (what
  // untrustedLinkReason needs), asked of links alone.
  std::uint32_t owner = 0;
};

// The kind of file a stat() mode tells.
std::filesystem::file_type fileTypeOf(std::uint32_t mode);

// Why a file of this kind is not taken where a regular file is needed, as
// messages say it: "not a regular file (a FIFO)", and likewise "(a
// directory)", "(a device)" and "(a socket)"; "not a regular file" alone for
// any other kind.
std::string notRegularFileReason(std::filesystem::file_type type);

// Why the system keeps no file by the name path ends in, as messages say it,
// empty where it does (always on POSIX systems). On Windows: a device's
// name (windows_names.h) is "not a regular file (a device)", as an input
// and, with "; not replaced", as an output; an output's name that ends in a
// dot or a space is refused with windowsNameEndReason; and an input's name
// with a wildcard, a pattern that matched nothing (program_arguments.h), is
// "no file matches this pattern".
enum class NameUse { Input, Output };
std::string unusableNameReason(const std::filesystem::path& path, NameUse use);

// The facts of what path leads to, following symbolic links; nothing when
// there is nothing there or it cannot be reached.
std::optional<FileFacts> factsOf(const std::filesystem::path& path);
// The same of path itself: a symbolic link is told as one, with its owner.
std::optional<FileFacts> factsOfEntry(const std::filesystem::path& path);

}  // namespace files

#endif  // FILES_FILE_FACTS_H_
