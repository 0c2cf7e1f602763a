#include "window/platform/files.h"

#include <algorithm>
#include <system_error>
#include <vector>

#include "files/case_folding.h"
#include "files/path_text.h"

namespace platform {
namespace {

// Bytes moved per read and write of a copy: few system calls, little memory.
constexpr std::size_t kCopyBufferSize = 64 * 1024;

Exception CannotOpenFile(const path& FileName) {
  return Exception("Cannot open file " + PathText(FileName));
}

Exception StreamReadError() { return Exception("Stream read error"); }
Exception StreamWriteError() { return Exception("Stream write error"); }

bool endsWithSeparator(const path& name) { return !name.empty() && !name.has_filename(); }

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string PathText(const path& name) { return files::utf8Of(path(name).make_preferred()); }

bool FileExists(const path& name) {
  std::error_code missing;  // what cannot be looked at does not exist here
  const auto status = std::filesystem::status(name, missing);
  return std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

bool DirectoryExists(const path& name) {
  std::error_code missing;
  return std::filesystem::is_directory(name, missing);
}

path GetCurrentDir() {
  std::error_code removed;
  return std::filesystem::current_path(removed);
}

bool SetCurrentDir(const path& directory) {
  std::error_code cannot;
  std::filesystem::current_path(directory, cannot);
  return !cannot;
}

path ExpandFileName(const path& name) {
  if (name.empty()) return name;
  path full = (name.is_absolute() ? name : GetCurrentDir() / name).lexically_normal();
  // Normalising "a/." and "a/.." leaves a separator at the end, which only a
  // name written with one keeps.
  if (!endsWithSeparator(name) && endsWithSeparator(full) && full != full.root_path()) {
    full = full.parent_path();
  }
  return full;
}

path ExtractFileName(const path& name) { return name.filename(); }

path ExtractFilePath(const path& name) {
  const auto& whole = name.native();
  return whole.substr(0, whole.size() - name.filename().native().size());
}

bool SameFile(const path& first, const path& second) {
  std::error_code missing;  // a name that does not exist is no file at all
  if (std::filesystem::equivalent(first, second, missing)) return true;
  // Where the file system ignores case, two spellings of one name in one
  // folder are one file, whatever inode number each shows (exFAT cards).
  const auto folderOf = [](const path& name) {
    return name.has_parent_path() ? name.parent_path() : path(".");
  };
  if (!std::filesystem::exists(first, missing) || !std::filesystem::exists(second, missing)) {
    return false;
  }
  const auto firstFolder = files::caseBlindPlaceOf(folderOf(first));
  const auto secondFolder = files::caseBlindPlaceOf(folderOf(second));
  return firstFolder && secondFolder && firstFolder->root == secondFolder->root &&
         firstFolder->below == secondFolder->below &&
         files::foldedName(files::utf8Of(first.filename())) ==
             files::foldedName(files::utf8Of(second.filename()));
}

bool SameTextIgnoringCase(const std::string& first, const std::string& second) {
  return std::equal(first.begin(), first.end(), second.begin(), second.end(),
                    [](char a, char b) { return lowerAscii(a) == lowerAscii(b); });
}

Exception CannotCreateFile(const path& FileName) {
  return Exception("Cannot create file " + PathText(FileName));
}

// ---------------------------------------------------------------------------

TFileStream::TFileStream(const path& FileName, TFileMode Mode, const TFileStream* CopiedFrom)
    : fileName_(FileName) {
  try {
    if (Mode == fmOpenRead) {
      // The name is the program's own choice in a folder others may write: a
      // link there is followed only when it is the user's own or root's.
      const files::Folder folder =
          files::Folder::open(FileName.parent_path(), files::FileError::Operation::Open);
      input_.emplace(folder, files::utf8Of(FileName.filename()), FileName,
                     files::InputLinks::FollowTrusted);
    } else {
      const files::InputFile* const source =
          CopiedFrom != nullptr && CopiedFrom->input_ ? &*CopiedFrom->input_ : nullptr;
      files::OutputOptions how;  // replacing, synced
      how.newFileMode = files::outputModeFor(source != nullptr ? source->permissions() : 0666);
      if (source != nullptr) how.readers = source->readers();
      output_.emplace(files::OutputFile::create(FileName, how));
    }
  } catch (const files::FileError&) {
    throw Mode == fmOpenRead ? CannotOpenFile(FileName) : CannotCreateFile(FileName);
  }
}

std::uint64_t TFileStream::Size() const { return input_ ? input_->size() : written_; }

void TFileStream::CopyFrom(TFileStream& Source, std::uint64_t Count,
                           const std::function<void()>& BetweenChunks) {
  if (!Source.input_) throw StreamReadError();
  if (!output_) throw StreamWriteError();
  std::vector<char> buffer(
      static_cast<std::size_t>(std::min<std::uint64_t>(Count, kCopyBufferSize)));
  while (Count > 0) {
    if (BetweenChunks) BetweenChunks();
    const auto chunk = static_cast<std::size_t>(std::min<std::uint64_t>(Count, buffer.size()));
    try {
      if (Source.input_->read(buffer.data(), chunk) != chunk) throw StreamReadError();
    } catch (const files::FileError&) {
      throw StreamReadError();
    }
    try {
      output_->write(buffer.data(), chunk);
    } catch (const files::FileError&) {
      throw StreamWriteError();
    }
    written_ += chunk;
    Count -= chunk;
  }
}

void TFileStream::Commit() {
  if (!output_) return;
  try {
    output_->commit();
  } catch (const files::FileError& error) {
    // The bytes are all written but the file could not take its name.
    if (error.operation() == files::FileError::Operation::Commit) {
      throw CannotCreateFile(fileName_);
    }
    throw StreamWriteError();
  }
}

}  // namespace platform
