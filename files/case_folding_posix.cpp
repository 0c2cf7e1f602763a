// A character in its upper case as the C library's Unicode tables give it
// (exFAT's up-case table and NTFS's hold the same simple mappings).
#include <locale.h>
#include <wctype.h>

#include <string>
#include <string_view>

#include "files/case_folding.h"

namespace files {
namespace {

// The C library's Unicode tables, whatever locale the program runs in.
locale_t unicodeLocale() {
  static const locale_t locale = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
  return locale;
}

}  // namespace

char32_t detail::upperCaseOf(char32_t c) {
  const locale_t locale = unicodeLocale();
  return locale != nullptr ? static_cast<char32_t>(::towupper_l(static_cast<wint_t>(c), locale))
                           : c;
}

}  // namespace files
