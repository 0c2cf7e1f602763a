// Folders held open, and the links that may be followed on the way into
// them. Part of the file layer (file_io.h lists its headers);
// folder_posix.cpp and folder_windows.cpp speak to the system.
#ifndef FILES_FOLDER_H_
#define FILES_FOLDER_H_

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "files/file_error.h"
#include "files/native_handle.h"

namespace files {

// Whether a symbolic link may be followed for the user running: a link
// belongs to whoever made it, and only the running user's own links and
// root's are taken at their word. Another user's link in a folder they can
// write could otherwise send what this process reads or writes anywhere its
// rights reach (the kernel's protected_symlinks rule, applied everywhere).
// The reason a link of that owner is not followed; empty when it may be.
std::string untrustedLinkReason(std::uint32_t owner);

// A folder held open: what is done in it stays there whatever becomes of
// the path that led to it, also when a folder on that path is swapped for
// a link meanwhile.
class Folder {
 public:
  // The folder at path, following links as the path gives them, as a folder
  // named by the user is; an empty path is the working folder. Throws a
  // FileError of operation, naming path.
  static Folder open(const std::filesystem::path& path, FileError::Operation operation);
  // The folder at path as a place outputs are written into (rec2txt's -d):
  // the folders on the way followed as the path gives them, but a link at
  // its last part only when it may be followed (untrustedLinkReason), as a
  // link at an output's own name is.
  static Folder openForOutputs(const std::filesystem::path& path, FileError::Operation operation);

  Folder(Folder&& other) noexcept;
  Folder& operator=(Folder&& other) noexcept;
  ~Folder();

  // The folder at the relative path below this one, reached without
  // following any link on the way: a link there is refused. shownAs names it
  // in errors.
  Folder beneath(const std::filesystem::path& below, const std::filesystem::path& shownAs) const;
  // The same, making the folders that are missing; errors are Create errors.
  Folder makeBeneath(const std::filesystem::path& below,
                     const std::filesystem::path& shownAs) const;

  enum class EntryType { Regular, Directory, Link, Other };
  struct Entry {
    std::string name;
    EntryType type = EntryType::Other;
  };
  // The folder's entries, "." and ".." left out. Throws a Read FileError
  // naming shownAs.
  std::vector<Entry> entries(const std::filesystem::path& shownAs) const;

  // What an entry that is a symbolic link leads to, for deciding on it
  // before it is opened.
  struct LinkFacts {
    std::string refusal;  // why it is not followed (untrustedLinkReason); empty when it may be
    std::filesystem::file_type target = std::filesystem::file_type::not_found;
  };
  LinkFacts linkFacts(const std::string& name) const;

  // Where the entry name leads when the links at it are followed: the folder
  // of the entry they end at, and its name there. Only links that may be
  // followed are (untrustedLinkReason), those met in a link's text too; the
  // first that may not, a loop, or a folder on the way that cannot be
  // opened ends it with a FileError of operation naming shownAs. Each link
  // is looked at and read on its folder's handle, and a folder of the way
  // entered only if it is still a folder, so nothing is decided on one
  // look-up of a path and done on another.
  struct Target;
  Target follow(const std::string& name, const std::filesystem::path& shownAs,
                FileError::Operation operation) const;

  // Takes handle, a folder's, over.
  static Folder adopt(NativeHandle handle) { return Folder(handle); }
  NativeHandle handle() const { return handle_; }
  // Gives the handle up to the caller, who closes it.
  NativeHandle releaseHandle() { return std::exchange(handle_, kNoHandle); }

 private:
  explicit Folder(NativeHandle handle) : handle_(handle) {}
  NativeHandle handle_ = kNoHandle;
};

struct Folder::Target {
  Folder folder;
  std::string name;
  bool exists = false;     // the entry at the end is there (a missing one is a link to nothing)
  bool followed = false;   // name was a link
  std::uint32_t mode = 0;  // the entry's kind and permission bits (stat's st_mode), where it exists
  std::uint32_t owner = 0;  // the entry's owner, where it exists (as FileFacts::owner)
};

}  // namespace files

#endif  // FILES_FOLDER_H_
