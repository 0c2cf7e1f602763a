#include "files/quoting.h"

#include <algorithm>
#include <cstdint>

#include "files/path_text.h"

namespace files {
namespace {

// The length of the valid UTF-8 sequence at text[at], or 0 when the byte
// there starts none.
std::size_t utf8SequenceAt(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) -> unsigned {
    return at + i < text.size() ? static_cast<std::uint8_t>(text[at + i]) : 0u;
  };
  const auto continuation = [&](std::size_t i, unsigned low = 0x80, unsigned high = 0xBF) {
    return byte(i) >= low && byte(i) <= high;
  };
  const unsigned lead = byte(0);
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return continuation(1) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    // E0 needs A0..BF (no overlong forms), ED 80..9F (no surrogates).
    const unsigned low = lead == 0xE0 ? 0xA0 : 0x80;
    const unsigned high = lead == 0xED ? 0x9F : 0xBF;
    return continuation(1, low, high) && continuation(2) ? 3 : 0;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    // F0 needs 90..BF (no overlong forms), F4 80..8F (nothing past U+10FFFF).
    const unsigned low = lead == 0xF0 ? 0x90 : 0x80;
    const unsigned high = lead == 0xF4 ? 0x8F : 0xBF;
    return continuation(1, low, high) && continuation(2) && continuation(3) ? 4 : 0;
  }
  return 0;
}

// Whether the sequence of `length` bytes at text[at] must be escaped: a
// control character of C0, DEL, a C1 control (C2 80..C2 9F), or no UTF-8.
bool mustEscape(std::string_view text, std::size_t at, std::size_t length) {
  const auto lead = static_cast<std::uint8_t>(text[at]);
  if (length == 0) return true;
  if (length == 1) return lead < 0x20 || lead == 0x7F;
  return lead == 0xC2 && static_cast<std::uint8_t>(text[at + 1]) < 0xA0;
}

void appendEscape(std::string& out, std::uint8_t byte) {
  switch (byte) {
    case '\a': out += "\\a"; return;
    case '\b': out += "\\b"; return;
    case '\t': out += "\\t"; return;
    case '\n': out += "\\n"; return;
    case '\v': out += "\\v"; return;
    case '\f': out += "\\f"; return;
    case '\r': out += "\\r"; return;
    default: break;
  }
  out += '\\';
  out += static_cast<char>('0' + (byte >> 6));
  out += static_cast<char>('0' + ((byte >> 3) & 7));
  out += static_cast<char>('0' + (byte & 7));
}

bool isPlainAscii(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("-_./+,:@%=").find(c) != std::string_view::npos;
}

}  // namespace

std::string quotedName(std::string_view name) {
  enum class Open { None, Quote, Escape } open = Open::None;
  std::string out;
  const auto enter = [&](Open wanted) {
    if (open == wanted) return;
    if (open != Open::None) out += '\'';
    out += wanted == Open::Escape ? "$'" : "'";
    open = wanted;
  };
  for (std::size_t at = 0; at < name.size();) {
    const std::size_t length = utf8SequenceAt(name, at);
    if (mustEscape(name, at, length)) {
      enter(Open::Escape);
      for (std::size_t i = 0; i < std::max<std::size_t>(length, 1); ++i) {
        appendEscape(out, static_cast<std::uint8_t>(name[at + i]));
      }
      at += std::max<std::size_t>(length, 1);
    } else if (name[at] == '\'') {
      // A quote cannot stand inside single quotes: end them, give it escaped.
      if (open != Open::None) out += '\'';
      out += "\\'";
      open = Open::None;
      ++at;
    } else {
      enter(Open::Quote);
      out.append(name.substr(at, length));
      at += length;
    }
  }
  if (open != Open::None) out += '\'';
  return out.empty() ? "''" : out;
}

std::string quotedPath(const std::filesystem::path& path) {
  return quotedName(messageTextOf(path));
}

std::string shownName(std::string_view name) {
  bool plain = !name.empty();
  for (std::size_t at = 0; plain && at < name.size();) {
    const std::size_t length = utf8SequenceAt(name, at);
    plain = length > 1 ? !mustEscape(name, at, length) : length == 1 && isPlainAscii(name[at]);
    at += length;
  }
  return plain ? std::string(name) : quotedName(name);
}

std::string shownPath(const std::filesystem::path& path) { return shownName(messageTextOf(path)); }

bool isValidUtf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = utf8SequenceAt(text, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

}  // namespace files
