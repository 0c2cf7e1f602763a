/*
 * Checks, from tables of literal bytes, how a file's name is written so that a shell would read
 * the same bytes back, and which bytes count as UTF-8. The first test runs each name through
 * quotedName() and shownName(), then hands the quoted form to isValidUtf8(). The second test holds
 * that judge itself to sequences at the edges of the encoding.
 */
#include "files/quoting.h"

#include <gtest/gtest.h>

#include <string>

namespace files {
namespace {

// A name is cut into pieces that the shell joins again: plain stretches stand in '...', control
// bytes and broken UTF-8 in $'...'. So a, newline, b becomes 'a', $'\n' and 'b' without a gap.
TEST(QuotingTest, NamesAsTheShellWouldReadThemBack) {
  const struct {
    std::string name;
    const char* quoted;
    // Equals quoted wherever quoting is needed; the empty name keeps its '' so that it stays
    // visible.
    const char* shown;
  } cases[] = {
      {"a.rec", "'a.rec'", "a.rec"},
      {"", "''", "''"},
      {"day 1.rec", "'day 1.rec'", "'day 1.rec'"},
      {"$HOME*.rec", "'$HOME*.rec'", "'$HOME*.rec'"},
      {"a\nb", "'a'$'\\n''b'", "'a'$'\\n''b'"},
      {"\n", "$'\\n'", "$'\\n'"},
      {"a\r\n\tb", "'a'$'\\r\\n\\t''b'", "'a'$'\\r\\n\\t''b'"},
      {"\x1b[2J", "$'\\033''[2J'", "$'\\033''[2J'"},
      {"del\x7f", "'del'$'\\177'", "'del'$'\\177'"},
      {"it's", "'it'\\''s'", "'it'\\''s'"},
      {"'", "\\'", "\\'"},
      {"caf\xc3\xa9", "'caf\xc3\xa9'", "caf\xc3\xa9"},
      {"\xe2\x82\xac", "'\xe2\x82\xac'", "\xe2\x82\xac"},              // U+20AC
      {"\xf0\x9f\x98\x80", "'\xf0\x9f\x98\x80'", "\xf0\x9f\x98\x80"},  // U+1F600
      {"caf\xe9", "'caf'$'\\351'", "'caf'$'\\351'"},                   // Latin-1
      {"\xc2\x9b"
       "1m",
       "$'\\302\\233''1m'", "$'\\302\\233''1m'"},                                  // C1 CSI
      {"\xc0\xaf", "$'\\300\\257'", "$'\\300\\257'"},                              // overlong '/'
      {"\xed\xa0\x80", "$'\\355\\240\\200'", "$'\\355\\240\\200'"},                // a surrogate
      {"\xf4\x90\x80\x80", "$'\\364\\220\\200\\200'", "$'\\364\\220\\200\\200'"},  // > U+10FFFF
      {"\xe2\x82", "$'\\342\\202'", "$'\\342\\202'"},                              // cut short
  };
  for (const auto& c : cases) {
    EXPECT_EQ(files::quotedName(c.name), c.quoted) << c.name;
    EXPECT_EQ(files::shownName(c.name), c.shown) << c.name;
    // Holds for broken names too, since their bad bytes become octal: 0xe9 is written \351.
    EXPECT_TRUE(files::isValidUtf8(files::quotedName(c.name))) << c.name;
  }
}

TEST(QuotingTest, Utf8Validity) {
  const struct {
    std::string text;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain", true},
      {"caf\xc3\xa9", true},
      {"\xef\xbf\xbd", true},
      {"\xf4\x8f\xbf\xbf", true},
      {"caf\xe9", false},
      {"\xc0\x80", false},
      {"\xe0\x80\x80", false},
      {"\xed\xbf\xbf", false},
      {"\xf8\x88\x80\x80\x80", false},
      {"\xc3", false},
      {"\x80", false},
  };
  for (const auto& c : cases) EXPECT_EQ(files::isValidUtf8(c.text), c.valid) << c.text;
}

}  // namespace
}  // namespace files
