// What Windows makes of a name, as the layer's Windows sources and planning
// decide by it: the devices' names, a name's end, the wildcards and the
// command line's quoting. Pure text, so tested on every system.
#include "files/windows_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace files {
namespace {

TEST(WindowsNamesTest, TheDevicesNamesInEveryCaseWithAnyExtension) {
  // clang-format off
  const char* devices[] = {
      "CON", "con", "Con", "PRN", "prn.txt", "AUX", "aux.rec.gz", "NUL", "nul.rec",
      "NUL.", "NUL...", "CON ", "CON .txt", "con. ", "NUL:", "con:stream",
      "COM0", "COM1", "com9", "COM9.txt", "LPT0", "LPT1", "lpt9.csv",
      "CONIN$", "conin$", "CONOUT$", "CLOCK$", "clock$.txt",
      "COM\xc2\xb9", "COM\xc2\xb2.txt", "com\xc2\xb3",  // COM¹ COM² COM³
      "LPT\xc2\xb9", "lpt\xc2\xb2", "LPT\xc2\xb3.txt",  // LPT¹ LPT² LPT³
  };
  for (const char* name : devices) EXPECT_TRUE(isWindowsDeviceName(name)) << name;
  const char* files[] = {
      "CONSOLE", "NULL", "nul1", "COM", "COM10", "LPT", "LPT12", "COMA", " CON",
      "CONIN", "CONOUT", "CLOCK", "a.NUL", "x.con", "day1.rec", "", ".", "..",
      "COM\xc2\xb4", "COM\xc2\xbc", "CON\xc2\xb9",  // COM´ COM¼ CON¹
  };
  // clang-format on
  for (const char* name : files) EXPECT_FALSE(isWindowsDeviceName(name)) << name;
}

// A device's name is refused as a device both ways, an output's with the
// words of a file not replaced; a name that ends in a dot or a space only
// as an output (an input of that name is looked for as it is); a pattern
// left over as an input matches nothing.
TEST(WindowsNamesTest, WhyANameIsNoFileOnWindows) {
  const struct {
    const char* name;
    NameUse use;
    std::string reason;
  } cases[] = {
      {"NUL", NameUse::Input, "not a regular file (a device)"},
      {"con.txt", NameUse::Output, "not a regular file (a device); not replaced"},
      {"CLOCK$", NameUse::Output, "not a regular file (a device); not replaced"},
      {"a.txt.", NameUse::Output,
       "the name ends in a dot, which Windows drops from names: Explorer could not open the "
       "file"},
      {"a.txt ", NameUse::Output,
       "the name ends in a space, which Windows drops from names: Explorer could not open the "
       "file"},
      {"a.rec.", NameUse::Input, ""},
      {"*.rec", NameUse::Input, "no file matches this pattern"},
      {"day?.rec", NameUse::Input, "no file matches this pattern"},
      {"a.txt", NameUse::Output, ""},
      {"a.rec", NameUse::Input, ""},
      {".", NameUse::Output, ""},
      {"..", NameUse::Output, ""},
  };
  for (const auto& [name, use, reason] : cases) {
    EXPECT_EQ(windowsUnusableNameReason(name, use), reason) << name;
  }
}

TEST(WindowsNamesTest, WildcardsMatchAsWindowsProgramsMatchThem) {
  const struct {
    const char* pattern;
    const char* name;
    bool matches;
  } cases[] = {
      {"*.rec", "a.rec", true},
      {"*.rec", "B.REC", true},
      {"*.REC", "day1.rec", true},
      {"*.rec", "a.rec.gz", false},
      {"*.rec", "rec", false},
      {"*.rec", ".rec", true},
      {"day?.rec", "day1.rec", true},
      {"day?.rec", "day10.rec", false},
      {"day?.rec", "day.rec", false},
      {"?", "\xce\xa9", true},                  // one character, two bytes
      {"\xce\xa9*", "\xcf\x89mega.rec", true},  // Ω*, ωmega.rec: case-blind beyond ASCII too
      {"*", "anything", true},
      {"*.*", "README", true},
      {"*.*", "a.rec", true},
      {"a*b*c", "aXbYc", true},
      {"a*b*c", "aXbYcZ", false},
      {"**a", "a", true},
      {"*a", "", false},
  };
  for (const auto& [pattern, name, matches] : cases) {
    EXPECT_EQ(matchesWildcards(pattern, name), matches) << pattern << " " << name;
  }
}

// The line split as the C runtime splits it, and which arguments had a
// quoted part: those keep their wildcards.
TEST(WindowsNamesTest, TheCommandLineIsSplitWithItsQuoting) {
  const struct {
    std::u16string line;
    std::vector<CommandLineArgument> arguments;
  } cases[] = {
      {u"rec2txt.exe *.rec", {{u"rec2txt.exe", false}, {u"*.rec", false}}},
      {u"rec2txt.exe \"*.rec\" a\"*\".rec",
       {{u"rec2txt.exe", false}, {u"*.rec", true}, {u"a*.rec", true}}},
      {u"\"C:\\Program Files\\recconvert\\rec2txt.exe\"  -d  out\t*.rec ",
       {{u"C:\\Program Files\\recconvert\\rec2txt.exe", true},
        {u"-d", false},
        {u"out", false},
        {u"*.rec", false}}},
      {u"p \"\" a\\\\b \\\"x\\\" c:\\d\\\\\"e f\"",
       {{u"p", false}, {u"", true}, {u"a\\\\b", false}, {u"\"x\"", false}, {u"c:\\d\\e f", true}}},
      {u"p \"a\"\"b\"", {{u"p", false}, {u"a\"b", true}}},
      {u"C:\\a\\p.exe x", {{u"C:\\a\\p.exe", false}, {u"x", false}}},
  };
  for (const auto& [line, arguments] : cases) {
    const std::vector<CommandLineArgument> split = splitWindowsCommandLine(line);
    ASSERT_EQ(split.size(), arguments.size()) << std::string(line.begin(), line.end());
    for (std::size_t i = 0; i < split.size(); ++i) {
      EXPECT_EQ(split[i].text, arguments[i].text) << i;
      EXPECT_EQ(split[i].quoted, arguments[i].quoted) << i;
    }
  }
}

}  // namespace
}  // namespace files
