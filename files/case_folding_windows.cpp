// Names compared as Windows compares them: every volume ignores case, and
// a name's characters compare in their upper case.
#include <windows.h>

#include <string>
#include <string_view>

#include "files/case_folding.h"
#include "files/utf16.h"

namespace files {

// c in its upper case, as Windows gives it for no language in particular.
char32_t detail::upperCaseOf(char32_t c) {
  std::string utf8;
  appendUtf8(utf8, c);
  std::u16string wide = utf16FromUtf8(utf8);
  auto* const units = reinterpret_cast<wchar_t*>(wide.data());  // UTF-16 on Windows
  const int size = static_cast<int>(wide.size());
  if (::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, units, size, units, size, nullptr,
                      nullptr, 0) != size) {
    return c;
  }
  const std::string upper = utf8FromUtf16(wide);
  return codePointAt(upper, 0).value;
}

bool foldsCase(const std::filesystem::path& /*folder*/) { return true; }

}  // namespace files
