// File names as messages show them. A name may hold any byte but '/' and NUL:
// a line break would split a message in two, an escape sequence would reach
// the terminal, and bytes that are not UTF-8 would make a JSON document
// invalid. Names are therefore quoted the way the GNU tools quote them for the
// shell: 'day 1.rec' in single quotes, and what cannot be shown between
// them as $'...' escapes, so that what is printed can be pasted back into a
// shell to name the same file:
//
//   day1.rec               'day1.rec'
//   new<LF>line.rec        'new'$'\n''line.rec'
//   it's.rec               'it'\''s.rec'
//   <ESC>[31mred.rec       $'\033''[31mred.rec'
//   caf<0xE9>.rec          'caf'$'\351''.rec'   (Latin-1, not UTF-8)
//   café.rec               'café.rec'           (valid UTF-8 is shown as it is)
//
// Escaped are the control characters (C0, DEL and the C1 controls
// U+0080..U+009F, which some terminals obey) and every byte that is not part
// of a valid UTF-8 sequence. Everything quotedName returns is valid UTF-8.
#ifndef FILES_QUOTING_H_
#define FILES_QUOTING_H_

#include <filesystem>
#include <string>
#include <string_view>

namespace files {

// The name in quotes, always: for error messages ("cannot open 'a.rec': ...").
std::string quotedName(std::string_view name);
// quotedName of a path, as messages spell it (messageTextOf, path_text.h).
std::string quotedPath(const std::filesystem::path& path);

// The name as it is when it holds only letters, digits, valid UTF-8 and
// "-_./+,:@%=", otherwise quotedName(name): for summary lines, as ls shows names.
std::string shownName(std::string_view name);
// shownName of a path, as messages spell it.
std::string shownPath(const std::filesystem::path& path);

// Whether text is well-formed UTF-8 (no overlong forms, surrogates or values
// past U+10FFFF).
bool isValidUtf8(std::string_view text);

}  // namespace files

#endif  // FILES_QUOTING_H_
