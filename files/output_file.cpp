// OutputFile's policy, the same on every system: what is written when, and
// the order commit() takes the system's steps in (output_file_posix.cpp,
// output_file_windows.cpp).
#include "files/output_file.h"

#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "files/file_error.h"
#include "files/path_text.h"

namespace files {

std::uint32_t outputModeFor(std::uint32_t inputMode) { return (inputMode & 0666) | 0200; }

OutputFile OutputFile::replacing(const std::filesystem::path& target, Durability durability) {
  OutputOptions options;
  options.durability = durability;
  return create(target, options);
}

OutputFile OutputFile::create(const std::filesystem::path& target, const OutputOptions& options) {
  const std::string name = utf8Of(target.filename());
  if (name.empty()) {
    throw FileError(FileError::Operation::Create, target,
                    std::make_error_code(std::errc::is_a_directory));
  }
  // The folder as the path gives it, links and all: the user named it.
  std::optional<Folder> folder;
  try {
    folder.emplace(Folder::open(target.parent_path(), FileError::Operation::Create));
  } catch (const FileError& error) {
    // Named as the file asked for.
    throw FileError(FileError::Operation::Create, target, error.code());
  }
  return create(*folder, name, target, options);
}

OutputFile::OutputFile(std::filesystem::path target, const OutputOptions& options,
                       NativePart native)
    : target_(std::move(target)), options_(options), native_(std::move(native)) {}

OutputFile::OutputFile(OutputFile&& other) noexcept = default;
OutputFile::~OutputFile() = default;  // native_'s end removes what was not committed

void OutputFile::reserve(std::uint64_t size) {
  // Standard output may be anything, and is written where it stands.
  if (inPlace_ || writer_.written() != 0) return;
  allocateAhead(size);
}

void OutputFile::write(const void* data, std::size_t size) {
  makeRoomFor(writer_.written() + size);
  writer_.write(data, size,
                [this](std::span<const AlignedWriter::Piece> pieces) { writeAll(pieces); });
}

// Nothing takes the output's name before every byte is written, given what
// it keeps of the file it replaces, and (where asked) on the disk; the
// folder's entry goes to the disk after.
void OutputFile::commit() {
  if (inPlace_ || committed_) return;  // standard output: written in place
  writer_.finish([this](std::span<const AlignedWriter::Piece> pieces) { writeAll(pieces); });
  giveBackUnwritten();
  const bool replaces = takeOverReplaced();
  const bool synced = options_.durability == Durability::Synced;
  if (synced) syncData();
  putInPlace(replaces);
  committed_ = true;
  if (synced) syncFolder();
}

}  // namespace files
