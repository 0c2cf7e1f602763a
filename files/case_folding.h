// Names as the file systems that ignore case compare them: FAT and exFAT on
// recorder cards, NTFS, every Windows volume. There two names that differ
// only in case are one file, whatever inode numbers the system shows for
// each spelling (exfat-fuse and fusefat give every spelling its own), so
// files are told apart by their folder and their name so compared. Part of
// the file layer, beside file_io.h.
#ifndef FILES_CASE_FOLDING_H_
#define FILES_CASE_FOLDING_H_

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "files/file_facts.h"

namespace files {

// Whether the file system of the folder at path may compare names without
// regard to case: vfat, exFAT, NTFS and SMB shares, an ext4 or f2fs folder
// marked casefold, a FUSE file system of one of those kinds or of a kind
// that cannot be told; on Windows, every folder. False where the folder
// cannot be opened.
bool foldsCase(const std::filesystem::path& folder);

// name (UTF-8) as such a file system compares it: every letter in its
// upper case; bytes that are no UTF-8 as they are.
std::string foldedName(std::string_view name);

// Where the folder at path is on a file system that ignores case, told so
// that every spelling of it gives the same: the folder its file system is
// mounted at (its root, reached through path) and the folded way from there
// down to it. There each spelling of a folder may show an inode number of
// its own (exfat-fuse, fusefat), so its own identity cannot tell it. Nothing
// where the folder's file system heeds case, or the folder cannot be looked at.
struct CaseBlindPlace {
  FileIdentity root;
  std::string below;  // folded, "/" between the names; empty for the root itself
};
std::optional<CaseBlindPlace> caseBlindPlaceOf(const std::filesystem::path& folder);

namespace detail {
// A character beyond ASCII in its upper case, as the system's tables give it.
char32_t upperCaseOf(char32_t c);
}  // namespace detail

}  // namespace files

#endif  // FILES_CASE_FOLDING_H_
