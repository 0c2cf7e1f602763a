// Names compared as Windows compares them: every volume ignores case, and
// a name's characters compare in their upper case.
#include <windows.h>

#include <string>
#include <string_view>

#include "files/case_folding.h"
#include "files/utf16.h"

namespace recorder {

bool foldsCase(const std::filesystem::path& /*folder*/) { return true; }

std::string foldedName(std::string_view name) {
  std::u16string wide = utf16FromUtf8(name);
  if (wide.empty()) return std::string(name);
  auto* const characters = reinterpret_cast<wchar_t*>(wide.data());  // UTF-16 on Windows
  ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, characters,
                  static_cast<int>(wide.size()), characters, static_cast<int>(wide.size()),
                  nullptr, nullptr, 0);
  return utf8FromUtf16(wide);
}

}  // namespace recorder
