// File functions and file streams, on the conversion core's file access.
#ifndef WINDOW_PLATFORM_FILES_H_
#define WINDOW_PLATFORM_FILES_H_

#include <QString>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "recorder/file_io.h"
#include "window/platform/exception.h"

namespace platform {

// Paths are QStrings with native separators in the window; the core takes
// std::filesystem paths.
std::filesystem::path ToPath(const QString& name);
QString FromPath(const std::filesystem::path& path);

// True when name is a file, not a folder; a relative name is taken against
// the working directory.
bool FileExists(const QString& name);
// The working directory, without a trailing separator except for the root.
QString GetCurrentDir();
// The part of path after its last separator.
QString ExtractFileName(const QString& path);
// The part of path up to and including its last separator.
QString ExtractFilePath(const QString& path);
// True when both names denote one existing file (the same device and inode),
// whatever their spelling, through links too.
bool SameFile(const QString& first, const QString& second);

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
  // NewFilePermissions (those of the file it is copied from), less the
  // umask; a file replaced keeps its own.
  TFileStream(const QString& FileName, TFileMode Mode, std::uint32_t NewFilePermissions = 0666);

  // The length in bytes: the file's for reading, the bytes written so far
  // for a created file.
  std::uint64_t Size() const;
  // A file opened for reading: its permission bits.
  std::uint32_t Permissions() const;

  // Copies Count bytes from Source's current position; "Stream read error"
  // when Source ends first, "Stream write error" when they cannot be written.
  // BetweenChunks, if any, runs before each chunk of the copy and may stop it
  // by throwing.
  void CopyFrom(TFileStream& Source, std::uint64_t Count,
                const std::function<void()>& BetweenChunks = {});

  // Puts a created file in place under its name.
  void Commit();

 private:
  QString fileName_;
  std::optional<recorder::InputFile> input_;
  std::optional<recorder::OutputFile> output_;
  std::uint64_t written_ = 0;
};

// The error a stream raises when FileName cannot be created.
Exception CannotCreateFile(const QString& FileName);

}  // namespace platform

#endif  // WINDOW_PLATFORM_FILES_H_
