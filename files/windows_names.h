// What Windows makes of a name, as plain text: the devices' names, which
// name a device in every folder and are never a file's; the dot or space at
// a name's end, which Windows drops; the wildcards * and ? that a Windows
// program expands in its arguments itself; and the command line split into
// those arguments. The Windows sources of the layer decide by these (the
// one table of the devices' names is here), and so does planning, through
// unusableNameReason (file_facts.h). Pure text, built on every system and
// tested there.
#ifndef FILES_WINDOWS_NAMES_H_
#define FILES_WINDOWS_NAMES_H_

#include <string>
#include <string_view>
#include <vector>

#include "files/file_facts.h"

namespace files {

// Whether name (an entry's name in UTF-8) is a device's on Windows: CON,
// PRN, AUX, NUL, COM0 to COM9, LPT0 to LPT9, COM¹ COM² COM³ LPT¹ LPT² LPT³,
// CONIN$, CONOUT$ and CLOCK$, in any case, with any extension ("nul.rec"),
// with dots or spaces at its end ("CON .txt", "con.").
bool isWindowsDeviceName(std::string_view name);

// Why Windows would not keep a file by name as it is given, empty where it
// would: a name that ends in a dot or a space, which Windows drops (a file
// made by such a name in the \\?\ form keeps it, and then Explorer and
// most programs cannot open it).
std::string windowsNameEndReason(std::string_view name);

// unusableNameReason (file_facts.h) on Windows, of the name (UTF-8) a path
// ends in.
std::string windowsUnusableNameReason(std::string_view name, NameUse use);

// Whether text holds a wildcard, * or ?.
bool hasWildcards(std::string_view text);

// Whether name matches pattern as Windows programs match their arguments'
// wildcards: * any characters (none too), ? one character, the rest
// compared without regard to case (as case_folding.h folds names); *.* is
// every name, with or without a dot.
bool matchesWildcards(std::string_view pattern, std::string_view name);

// One argument of a Windows command line: its text, and whether any of it
// was in double quotes (which keeps its wildcards from being expanded).
struct CommandLineArgument {
  std::u16string text;
  bool quoted = false;
};

// The arguments of a Windows command line, split as the C runtime splits
// it: at blanks outside double quotes; 2n backslashes before a quote are n
// and the quote opens or closes a quoted part, 2n+1 are n and a quote of the
// text; other backslashes are themselves; "" inside quotes is a quote. The
// first, the program's name, is read to its first blank, or between its
// quotes, with no backslash taken as an escape.
std::vector<CommandLineArgument> splitWindowsCommandLine(std::u16string_view line);

}  // namespace files

#endif  // FILES_WINDOWS_NAMES_H_
