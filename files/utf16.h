// UTF-16, as Windows names files and as its console takes text, to and from
// the UTF-8 the rest of the program holds text in. Names on Windows are any
// sequence of 16-bit units, a lone surrogate included, which UTF-8 cannot
// say: such a unit is written as the three bytes UTF-8 would give its value
// (the WTF-8 encoding), so that every name goes to text and back unchanged.
// Messages show those bytes escaped, as any that are not UTF-8
// (quoting.h). Pure text, built on every system and tested there.
#ifndef FILES_UTF16_H_
#define FILES_UTF16_H_

#include <string>
#include <string_view>

namespace files {

// The UTF-16 of text: its valid UTF-8 sequences, and the three-byte forms of
// surrogates, each as what it encodes; every other byte as U+FFFD.
std::u16string utf16FromUtf8(std::string_view text);

// The UTF-8 of text: a surrogate pair as the character it stands for, a lone
// surrogate as its own three bytes.
std::string utf8FromUtf16(std::u16string_view text);

// The code point of the UTF-8 sequence at text[at], and how many bytes it
// takes: 0 where none starts there. The three-byte forms of surrogates are
// taken as the surrogates they encode.
struct CodePoint {
  char32_t value = 0;
  std::size_t length = 0;
};
CodePoint codePointAt(std::string_view text, std::size_t at);
// Appends the UTF-8 of value.
void appendUtf8(std::string& out, char32_t value);

}  // namespace files

#endif  // FILES_UTF16_H_
