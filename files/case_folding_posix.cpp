// Names compared as file systems that ignore case compare them: each
// character in its upper case, as the C library's Unicode tables give it
// (exFAT's up-case table and NTFS's hold the same simple mappings).
#include <locale.h>
#include <wctype.h>

#include <string>
#include <string_view>

#include "files/case_folding.h"
#include "files/utf16.h"

namespace recorder {
namespace {

// The C library's Unicode tables, whatever locale the program runs in.
locale_t unicodeLocale() {
  static const locale_t locale = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
  return locale;
}

}  // namespace

std::string foldedName(std::string_view name) {
  std::string folded;
  folded.reserve(name.size());
  const locale_t locale = unicodeLocale();
  for (std::size_t at = 0; at < name.size();) {
    const CodePoint decoded = codePointAt(name, at);
    if (decoded.length == 0) {
      folded += name[at++];
      continue;
    }
    char32_t upper = decoded.value;
    if (upper < 0x80) {
      if (upper >= 'a' && upper <= 'z') upper -= 'a' - 'A';
    } else if (locale != nullptr) {
      upper = static_cast<char32_t>(::towupper_l(static_cast<wint_t>(upper), locale));
    }
    appendUtf8(folded, upper);
    at += decoded.length;
  }
  return folded;
}

}  // namespace recorder
