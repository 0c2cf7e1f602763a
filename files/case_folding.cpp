// What every system shares of case_folding.h: names folded, and where a
// folder is on a file system that ignores case.
#include "files/case_folding.h"

#include <vector>

#include "files/path_text.h"
#include "files/utf16.h"

namespace files {

std::string foldedName(std::string_view name) {
  std::string folded;
  folded.reserve(name.size());
  for (std::size_t at = 0; at < name.size();) {
    const CodePoint decoded = codePointAt(name, at);
    if (decoded.length == 0) {  // no UTF-8: kept as it is
      folded += name[at++];
      continue;
    }
    const char32_t c = decoded.value;
    if (c < 0x80) {
      appendUtf8(folded, c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c);
    } else {
      appendUtf8(folded, detail::upperCaseOf(c));
    }
    at += decoded.length;
  }
  return folded;
}

std::optional<CaseBlindPlace> caseBlindPlaceOf(const std::filesystem::path& folder) {
  // Climbed by name, "." and ".." resolved by name first, as the names the
  // path gives lead; the links on the way are followed by each look-up.
  std::filesystem::path at = std::filesystem::absolute(folder).lexically_normal();
  if (at.has_relative_path() && !at.has_filename()) at = at.parent_path();
  const auto facts = factsOf(at);
  if (!facts || !foldsCase(at)) return std::nullopt;
  std::vector<std::string> names;  // from the folder up to below the root
  FileIdentity root = facts->identity;
  while (at.has_relative_path()) {
    const auto above = factsOf(at.parent_path());
    if (!above || above->identity.device != root.device) break;  // at is where it is mounted
    names.push_back(foldedName(utf8Of(at.filename())));
    at = at.parent_path();
    root = above->identity;
  }
  CaseBlindPlace place{root, {}};
  for (auto name = names.rbegin(); name != names.rend(); ++name) {
    if (!place.below.empty()) place.below += '/';
    place.below += *name;
  }
  return place;
}

}  // namespace files
