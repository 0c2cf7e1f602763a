/*
 * Converts between UTF-8 and UTF-16 one code point at a time, with no state kept between calls.
 * Towards UTF-16, codePointAt decodes each sequence, and its length of 0 makes the caller emit a
 * replacement and move on. Towards UTF-8, surrogate pairs are joined first and appendUtf8 writes
 * the bytes.
 */
#include "files/utf16.h"

#include <cstdint>

namespace files {
namespace {

constexpr char16_t kReplacement = 0xFFFD;

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

CodePoint codePointAt(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) -> unsigned char {
    // Past the end reads as 0, which is no continuation byte, so a sequence cut short is refused
    // below.
    return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0;
  };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return {lead, 1};
  std::size_t length = 0;
  char32_t value = 0;
  char32_t least = 0;
  // C0 and C1 could only start overlong forms, so two-byte leads begin at C2.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1F, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0F, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07, least = 0x10000;
  } else {
    return {};
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (!isContinuation(byte(i))) return {};
    // E2 82 AC goes 0x2, 0x82, 0x20AC.
    value = value << 6 | (byte(i) & 0x3F);
  }
  if (value < least || value > 0x10FFFF) return {};  // overlong, or past Unicode
  return {value, length};
}

void appendUtf8(std::string& out, char32_t value) {
  if (value < 0x80) {
    out += static_cast<char>(value);
  } else if (value < 0x800) {
    out += static_cast<char>(0xC0 | value >> 6);
    out += static_cast<char>(0x80 | (value & 0x3F));
  } else if (value < 0x10000) {
    out += static_cast<char>(0xE0 | value >> 12);
    out += static_cast<char>(0x80 | (value >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (value & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | value >> 18);
    out += static_cast<char>(0x80 | (value >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (value >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (value & 0x3F));
  }
}

namespace {

bool isHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

std::u16string utf16FromUtf8(std::string_view text) {
  std::u16string out;
  // Enough for any input: no byte yields more than one unit.
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const CodePoint decoded = codePointAt(text, at);
    if (decoded.length == 0) {
      out += kReplacement;
      // One byte only, so that what follows a broken lead is still read: E2 41 gives U+FFFD, then
      // 'A'.
      ++at;
      continue;
    }
    at += decoded.length;
    if (decoded.value < 0x10000) {
      out += static_cast<char16_t>(decoded.value);
    } else {
      // U+1F600 leaves 0xF600: 0x3D and 0x200, so D83D DE00.
      const char32_t offset = decoded.value - 0x10000;
      out += static_cast<char16_t>(0xD800 + (offset >> 10));
      out += static_cast<char16_t>(0xDC00 + (offset & 0x3FF));
    }
  }
  return out;
}

std::string utf8FromUtf16(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char32_t unit = text[at];
    if (isHighSurrogate(unit) && at + 1 < text.size() && isLowSurrogate(text[at + 1])) {
      // Two three-byte surrogate forms that make a pair therefore come back from UTF-16 as one
      // four-byte sequence.
      appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (text[at + 1] - 0xDC00));
      ++at;
    } else {
      appendUtf8(out, unit);  // a lone surrogate as its own three bytes
    }
  }
  return out;
}

}  // namespace files
