// File functions and file streams, on the conversion core's file access.
#ifndef WINDOW_PLATFORM_FILES_H_
#define WINDOW_PLATFORM_FILES_H_

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "files/file_io.h"
#include "window/platform/exception.h"

namespace platform {

using std::filesystem::path;

// A path as a message shows it: with the system's own separators, UTF-8.
std::string PathText(const path& name);

// True when name is a file, not a folder; a relative name is taken against
// the working directory.
bool FileExists(const path& name);
// True when name is a folder (a link to one too).
bool DirectoryExists(const path& name);
// The working directory, without a trailing separator except for the root;
// empty when it cannot be told (it was removed).
path GetCurrentDir();
// Makes directory the working directory; false when it cannot be entered.
bool SetCurrentDir(const path& directory);
// name as a full path: taken against the working directory when relative,
// with "." and ".." resolved by name (links are not followed) and no doubled
// separators. A trailing separator is kept only where name ends in one. No
// name gives none.
path ExpandFileName(const path& name);
// The part of name after its last separator.
path ExtractFileName(const path& name);
// The part of name up to and including its last separator.
path ExtractFilePath(const path& name);
// True when both names denote one existing file (the same device and inode),
// whatever their spelling, through links too; on a file system that ignores
// case, also two names in one folder that differ only in case.
bool SameFile(const path& first, const path& second);
// True when the two names are the same but for the case of ASCII letters.
bool SameTextIgnoringCase(const std::string& first, const std::string& second);

enum TFileMode { fmOpenRead, fmCreate };

// A file opened for reading (fmOpenRead, "Cannot open file %s" when it cannot
// be; a symbolic link at FileName is followed only when it is the user's own
// or root's, as the file read is named by the program, not the user) or
// created for writing (fmCreate, "Cannot create file %s"). A created
// file is written to a temporary file beside its name and appears under the
// name only at Commit(); released before that, it leaves no trace and an
// existing file of that name as it was.
class TFileStream {
 public:
  // A file created where none was has the read and write bits of
  // CopiedFrom, the file it is copied from, less the umask; a file replaced
  // keeps its own as far as they let no one read it whom CopiedFrom keeps
  // out (files::OutputOptions::readers).
  TFileStream(const path& FileName, TFileMode Mode, const TFileStream* CopiedFrom = nullptr);

  // The length in bytes: the file's for reading, the bytes written so far
  // for a created file.
  std::uint64_t Size() const;

  // Copies Count bytes from Source's current position; "Stream read error"
  // when Source ends first, "Stream write error" when they cannot be written.
  // BetweenChunks, if any, runs before each chunk of the copy and may stop it
  // by throwing.
  void CopyFrom(TFileStream& Source, std::uint64_t Count,
                const std::function<void()>& BetweenChunks = {});

  // Puts a created file in place under its name.
  void Commit();

 private:
  path fileName_;
  std::optional<files::InputFile> input_;
  std::optional<files::OutputFile> output_;
  std::uint64_t written_ = 0;
};

// The error a stream raises when FileName cannot be created.
Exception CannotCreateFile(const path& FileName);

}  // namespace platform

#endif  // WINDOW_PLATFORM_FILES_H_
