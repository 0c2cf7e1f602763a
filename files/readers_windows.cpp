// Who may read a file, on Windows: a replaced file keeps its security
// descriptor as ReplaceFileW carries it over, and nothing is held back
// (docs/reliability.md, "On Windows").
#include "files/readers.h"

namespace files {

std::string plantedOutputRefusal(const std::filesystem::path& /*input*/,
                                 const std::filesystem::path& /*output*/) {
  return {};
}

}  // namespace files
