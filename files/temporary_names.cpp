/*
 * Turns a writer's identity into a temporary file name and back again. temporaryName and writerOf
 * must agree on the order, widths and separators of the parts: if only one of them changes, a
 * sweep no longer recognises the files written. Neither touches the file system.
 */
#include "files/temporary_names.h"

#include <charconv>
#include <cstring>

namespace files {
namespace {

constexpr std::string_view kTagStart = "rec";
constexpr std::string_view kTemporaryEnd = ".tmp";
constexpr std::size_t kRandomSize = 6;
// "rec", three hashes, a 32-bit process id, a 64-bit start, a 32-bit user.
constexpr std::size_t kMaxTagSize = 3 + 24 + 1 + 10 + 1 + 20 + 1 + 10 + 1 + kRandomSize;
// Comes to 83 with a tag of at most 77, which leaves 172 of the 255 bytes for the output's name.
constexpr std::size_t kAddedSize = 1 + 1 + kMaxTagSize + 4;  // "." name "." tag ".tmp"
constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";

std::string hex8(std::uint32_t value) {
  std::string text(8, '0');
  // Filled from the right, so leading zeros stay and the width is fixed: 0x2f gives "0000002f".
  for (int i = 7; i >= 0; --i, value >>= 4) text[static_cast<std::size_t>(i)] = kDigits[value & 15];
  return text;
}

std::optional<std::uint32_t> parseHex8(std::string_view text) {
  std::uint32_t value = 0;
  for (const char c : text) {
    const char* digit = std::strchr(kDigits, c);
    // kDigits runs on to "z" for the random part, so an index of 16 or more ("g" onwards) is no
    // hex digit; capitals are not found at all.
    if (c == '\0' || digit == nullptr || digit - kDigits >= 16) return std::nullopt;
    value = value << 4 | static_cast<std::uint32_t>(digit - kDigits);
  }
  return value;
}

// Takes "-<decimal>" off the front of text into value.
template <typename Number>
bool takeNumber(std::string_view& text, Number& value) {
  if (text.size() < 2 || text[0] != '-') return false;
  // A number too large for its type is an error, not wrapped: 4294967296 is refused as a process
  // id.
  const auto [end, error] = std::from_chars(text.data() + 1, text.data() + text.size(), value);
  if (error != std::errc() || end == text.data() + 1) return false;
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  return true;
}

}  // namespace

std::uint32_t hashOf(std::string_view text) {
  std::uint32_t hash = 2166136261u;  // FNV-1a
  // Taken as unsigned, so a byte above 127 hashes alike whether char is signed or not.
  for (const char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  return hash;
}

std::string temporaryName(std::string_view name, const TemporaryWriter& writer,
                          std::mt19937_64& rng) {
  std::string random(kRandomSize, '0');
  for (char& c : random) c = kDigits[rng() % (sizeof kDigits - 1)];
  std::string temporary(1, '.');
  temporary.append(name.substr(0, kLongestName - kAddedSize))
      .append(1, '.')
      .append(kTagStart)
      .append(hex8(writer.host))
      .append(hex8(writer.boot))
      .append(hex8(writer.space))
      .append(1, '-')
      .append(std::to_string(writer.process))
      .append(1, '-')
      .append(std::to_string(writer.started))
      .append(1, '-')
      .append(std::to_string(writer.user))
      .append(1, '-')
      .append(random)
      .append(kTemporaryEnd);
  return temporary;
}

std::optional<TemporaryWriter> writerOf(std::string_view name) {
  if (name.size() < 2 || name[0] != '.' || !name.ends_with(kTemporaryEnd)) return std::nullopt;
  name.remove_suffix(kTemporaryEnd.size());
  // A tag holds no dot, so the last one ends the output's name, even in ".a.txt.rec...". At 0 it
  // is the leading dot, and there is no name.
  const std::size_t dot = name.rfind('.');
  if (dot == 0 || dot == std::string_view::npos) return std::nullopt;
  std::string_view tag = name.substr(dot + 1);
  // The length is checked first, since parseHex8 would accept a piece shorter than 8 digits.
  if (!tag.starts_with(kTagStart) || tag.size() < kTagStart.size() + 24) return std::nullopt;
  tag.remove_prefix(kTagStart.size());
  const auto host = parseHex8(tag.substr(0, 8));
  const auto boot = parseHex8(tag.substr(8, 8));
  const auto space = parseHex8(tag.substr(16, 8));
  tag.remove_prefix(24);
  if (!host || !boot || !space) return std::nullopt;
  TemporaryWriter writer{*host, *boot, *space, 0, 0, 0};
  // Each call shortens tag, so the order is that of the name. Process 0 is refused because kill()
  // takes 0 for the caller's whole process group.
  if (!takeNumber(tag, writer.process) || writer.process == 0 || !takeNumber(tag, writer.started) ||
      !takeNumber(tag, writer.user) || tag.size() != 1 + kRandomSize || tag[0] != '-') {
    return std::nullopt;
  }
  return writer;
}

}  // namespace files
