#include "files/windows_names.h"

#include <algorithm>
#include <array>

#include "files/case_folding.h"
#include "files/utf16.h"

namespace files {
namespace {

// The names of Windows' devices, upper case; COM and LPT take a digit or a
// superscript one, two or three after them.
constexpr std::array<std::string_view, 7> kDevices = {"CON",    "PRN",     "AUX",   "NUL",
                                                      "CONIN$", "CONOUT$", "CLOCK$"};
constexpr std::array<std::string_view, 2> kNumberedDevices = {"COM", "LPT"};
constexpr std::array<std::string_view, 3> kSuperscripts = {"\xc2\xb9", "\xc2\xb2", "\xc2\xb3"};

std::string asciiUpperCase(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - ('a' - 'A'));
  }
  return upper;
}

bool isNumberedDevice(std::string_view stem) {
  for (const std::string_view device : kNumberedDevices) {
    if (!stem.starts_with(device)) continue;
    const std::string_view number = stem.substr(device.size());
    if (number.size() == 1 && number[0] >= '0' && number[0] <= '9') return true;
    if (std::find(kSuperscripts.begin(), kSuperscripts.end(), number) != kSuperscripts.end()) {
      return true;
    }
  }
  return false;
}

// text as characters, each one code point (a byte that is no UTF-8 one of
// its own), folded as case_folding.h folds names.
std::u32string foldedCharacters(std::string_view text) {
  const std::string folded = foldedName(text);
  std::u32string characters;
  for (std::size_t at = 0; at < folded.size();) {
    const CodePoint decoded = codePointAt(folded, at);
    if (decoded.length == 0) {
      characters += static_cast<char32_t>(0x110000 + static_cast<unsigned char>(folded[at++]));
      continue;
    }
    characters += decoded.value;
    at += decoded.length;
  }
  return characters;
}

// Matching by the usual two positions: the last * seen and where the name
// stood then, to go back to when what follows it fails.
bool matches(std::u32string_view pattern, std::u32string_view name) {
  std::size_t p = 0, n = 0;
  std::size_t star = std::u32string_view::npos, starName = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == U'?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == U'*') {
      star = p++;
      starName = n;
    } else if (star != std::u32string_view::npos) {
      p = star + 1;
      n = ++starName;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == U'*') ++p;
  return p == pattern.size();
}

bool isBlank(char16_t c) { return c == u' ' || c == u'\t'; }

}  // namespace

bool isWindowsDeviceName(std::string_view name) {
  // What Windows reads of it: the name up to its first dot (or a stream's
  // colon), blanks at its end left out.
  std::string_view stem = name.substr(0, name.find_first_of(".:"));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  const std::string upper = asciiUpperCase(stem);
  return std::find(kDevices.begin(), kDevices.end(), upper) != kDevices.end() ||
         isNumberedDevice(upper);
}

std::string windowsNameEndReason(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return {};
  const char last = name.back();
  if (last != '.' && last != ' ') return {};
  return std::string("the name ends in ") + (last == '.' ? "a dot" : "a space") +
         ", which Windows drops from names: Explorer could not open the file";
}

std::string windowsUnusableNameReason(std::string_view name, NameUse use) {
  // What is left of a pattern the program's arguments expanded to nothing
  // (no Windows name holds * or ?).
  if (use == NameUse::Input && hasWildcards(name)) return "no file matches this pattern";
  if (isWindowsDeviceName(name)) {
    const std::string reason = notRegularFileReason(std::filesystem::file_type::character);
    return use == NameUse::Output ? reason + "; not replaced" : reason;
  }
  return use == NameUse::Output ? windowsNameEndReason(name) : std::string();
}

bool hasWildcards(std::string_view text) { return text.find_first_of("*?") != text.npos; }

bool matchesWildcards(std::string_view pattern, std::string_view name) {
  if (pattern == "*.*") pattern = "*";  // as Windows has it: every name
  return matches(foldedCharacters(pattern), foldedCharacters(name));
}

std::vector<CommandLineArgument> splitWindowsCommandLine(std::u16string_view line) {
  std::vector<CommandLineArgument> arguments;
  std::size_t at = 0;
  // The program's name: no escapes, as Windows' own paths have backslashes.
  CommandLineArgument program;
  if (at < line.size() && line[at] == u'"') {
    const std::size_t end = std::min(line.find(u'"', at + 1), line.size());
    program = {std::u16string(line.substr(at + 1, end - at - 1)), true};
    at = end + 1;
  } else {
    std::size_t end = at;
    while (end < line.size() && !isBlank(line[end])) ++end;
    program.text = line.substr(at, end - at);
    at = end;
  }
  arguments.push_back(std::move(program));
  while (true) {
    while (at < line.size() && isBlank(line[at])) ++at;
    if (at >= line.size()) break;
    CommandLineArgument argument;
    bool inQuotes = false;
    while (at < line.size() && (inQuotes || !isBlank(line[at]))) {
      std::size_t backslashes = 0;
      while (at < line.size() && line[at] == u'\\') {
        ++backslashes;
        ++at;
      }
      if (at < line.size() && line[at] == u'"') {
        argument.text.append(backslashes / 2, u'\\');
        if (backslashes % 2 == 1) {
          argument.text += u'"';
        } else if (inQuotes && at + 1 < line.size() && line[at + 1] == u'"') {
          argument.text += u'"';
          ++at;
        } else {
          inQuotes = !inQuotes;
          argument.quoted = true;
        }
        ++at;
        continue;
      }
      argument.text.append(backslashes, u'\\');
      if (at < line.size() && (inQuotes || !isBlank(line[at]))) argument.text += line[at++];
    }
    arguments.push_back(std::move(argument));
  }
  return arguments;
}

}  // namespace files
