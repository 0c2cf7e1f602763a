// What a file's handle tells on Windows, as file_facts.h gives it: the
// volume's serial number and the file's index for its identity, the last
// write for its modification. The kinds are told in stat()'s encoding
// (modeOf), so that one fileTypeOf reads them.
#include "files/file_facts.h"
#include "files/file_layer_windows.h"
#include "files/windows_names.h"

namespace files {

std::filesystem::file_type fileTypeOf(std::uint32_t mode) {
  using std::filesystem::file_type;
  switch (mode & 0170000) {
    case 0100000: return file_type::regular;
    case 0040000: return file_type::directory;
    case 0120000: return file_type::symlink;
    case 0010000: return file_type::fifo;
    case 0020000: return file_type::character;
    case 0060000: return file_type::block;
    case 0140000: return file_type::socket;
    default: return file_type::unknown;
  }
}

namespace {

std::optional<FileFacts> factsAt(const std::filesystem::path& path, bool follow) {
  const OwnedHandle handle = openPath(longPathOf(path), Opening::Attributes, follow);
  if (!handle.valid()) return std::nullopt;
  if (::GetFileType(handle.get()) != FILE_TYPE_DISK) {
    FileFacts device;  // NUL, CON, a pipe: no file of a folder
    device.type = std::filesystem::file_type::character;
    return device;
  }
  const auto facts = factsOfHandle(handle.get());
  if (!facts) return std::nullopt;
  FileFacts result;
  result.identity = {facts->info.dwVolumeSerialNumber,
                     std::uint64_t{facts->info.nFileIndexHigh} << 32 | facts->info.nFileIndexLow};
  result.type = fileTypeOf(modeOf(*facts));
  result.modifiedNs = nanosecondsSince1970(facts->basic.LastWriteTime.QuadPart);
  result.size = std::uint64_t{facts->info.nFileSizeHigh} << 32 | facts->info.nFileSizeLow;
  if (facts->link) result.owner = ownerClassOf(handle.get());
  return result;
}

}  // namespace

std::optional<FileFacts> factsOf(const std::filesystem::path& path) { return factsAt(path, true); }

std::optional<FileFacts> factsOfEntry(const std::filesystem::path& path) {
  return factsAt(path, false);
}

std::string unusableNameReason(const std::filesystem::path& path, NameUse use) {
  if (!path.has_filename()) return {};
  return windowsUnusableNameReason(textOfWide(path.filename().native()), use);
}

}  // namespace files
