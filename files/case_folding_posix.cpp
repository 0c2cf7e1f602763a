// Names compared as file systems that ignore case compare them: each
// character in its upper case, as the C library's Unicode tables give it
// (exFAT's up-case table and NTFS's hold the same simple mappings).
#include <locale.h>
#include <wctype.h>

#include <string>
#include <string_view>

#include "files/case_folding.h"

namespace recorder {
namespace {

// The character at text[at] and how many bytes it takes; none (0 bytes) for
// bytes that are no UTF-8, which are kept as they are.
struct Decoded {
  char32_t character = 0;
  std::size_t size = 0;
};

Decoded decodeUtf8(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  const std::size_t size = lead < 0x80 ? 1 : lead >> 5 == 6 ? 2 : lead >> 4 == 14 ? 3 : lead >> 3 == 30 ? 4 : 0;
  if (size == 0 || at + size > text.size()) return {};
  char32_t character = size == 1 ? lead : lead & (0x7f >> size);
  for (std::size_t i = 1; i < size; ++i) {
    const auto next = static_cast<unsigned char>(text[at + i]);
    if (next >> 6 != 2) return {};
    character = character << 6 | (next & 0x3f);
  }
  return {character, size};
}

void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xc0 | c >> 6);
    out += static_cast<char>(0x80 | (c & 0x3f));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xe0 | c >> 12);
    out += static_cast<char>(0x80 | (c >> 6 & 0x3f));
    out += static_cast<char>(0x80 | (c & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | c >> 18);
    out += static_cast<char>(0x80 | (c >> 12 & 0x3f));
    out += static_cast<char>(0x80 | (c >> 6 & 0x3f));
    out += static_cast<char>(0x80 | (c & 0x3f));
  }
}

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
    const Decoded decoded = decodeUtf8(name, at);
    if (decoded.size == 0) {
      folded += name[at++];
      continue;
    }
    char32_t upper = decoded.character;
    if (upper < 0x80) {
      if (upper >= 'a' && upper <= 'z') upper -= 'a' - 'A';
    } else if (locale != nullptr) {
      upper = static_cast<char32_t>(::towupper_l(static_cast<wint_t>(upper), locale));
    }
    appendUtf8(folded, upper);
    at += decoded.size;
  }
  return folded;
}

}  // namespace recorder
