// What Windows lets the form's tests make and do: the device NUL, which every
// folder has; no FIFOs in folders, no file size limit, no symbolic links made
// by MinGW's C++ library, no folder that takes no files for every user.
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "tests/window/form/form_test_support.h"

namespace window_testing {

std::vector<FileKind> filesThatAreNotRegular() {
  return {FileKind{"device", [](const fs::path& folder) { return folder / "NUL"; }}};
}

void setEnvironmentVariable(const std::string& name, const fs::path& value) {
  const std::wstring wideName(name.begin(), name.end());  // names are ASCII
  if (_wputenv_s(wideName.c_str(), value.c_str()) != 0) {
    throw std::runtime_error("cannot set " + name);
  }
}

bool fifosCanBeMade() { return false; }
void makeFifo(const fs::path&) { throw std::logic_error("Windows has no FIFOs in its folders"); }

bool symbolicLinksCanBeMade() { return false; }

bool SmallDisk::available() { return false; }
SmallDisk::SmallDisk(std::uint64_t) : previous_(0) {
  throw std::logic_error("Windows has no limit on the size of a process's files");
}
SmallDisk::~SmallDisk() = default;

std::optional<fs::path> fileInAFolderThatTakesNoFiles() { return std::nullopt; }

int descriptorsOpenOn(const fs::path&) { throw std::logic_error("Windows has no descriptors"); }

}  // namespace window_testing
