// UTF-16 to and from UTF-8, as Windows' names and console need it: every
// sequence of 16-bit units goes to text and back unchanged.
#include "files/utf16.h"

#include <gtest/gtest.h>

#include <string>

namespace files {
namespace {

TEST(Utf16Test, EveryNameGoesToTextAndBack) {
  const struct {
    std::u16string units;
    std::string text;
  } cases[] = {
      {u"plain.rec", "plain.rec"},
      {u"", ""},
      {u"\u03a9mega.rec", "\xce\xa9mega.rec"},                // two bytes
      {u"\u65e5\u8a8c.rec", "\xe6\x97\xa5\xe8\xaa\x8c.rec"},  // three
      {u"\U0001F4C8.rec", "\xf0\x9f\x93\x88.rec"},            // a surrogate pair: four
      {u"caf\u00e9", "caf\xc3\xa9"},
      {std::u16string(1, char16_t{0xD800}) + u"x", "\xed\xa0\x80x"},  // a lone high surrogate
      {u"x" + std::u16string(1, char16_t{0xDFFF}), "x\xed\xbf\xbf"},  // a lone low one
      {std::u16string(1, char16_t{0xDC00}) + std::u16string(1, char16_t{0xD800}),
       "\xed\xb0\x80\xed\xa0\x80"},  // the two in the wrong order: two lone ones
  };
  for (const auto& c : cases) {
    EXPECT_EQ(files::utf8FromUtf16(c.units), c.text) << c.text;
    EXPECT_EQ(files::utf16FromUtf8(c.text), c.units) << c.text;
  }
}

TEST(Utf16Test, BytesThatAreNoUtf8BecomeReplacementCharacters) {
  const struct {
    std::string text;
    std::u16string units;
  } cases[] = {
      {"caf\xe9", u"caf\ufffd"},                          // Latin-1
      {"\xc0\xaf", u"\ufffd\ufffd"},                      // an overlong '/'
      {"\xf4\x90\x80\x80", u"\ufffd\ufffd\ufffd\ufffd"},  // past U+10FFFF
      {"a\xe2\x82", u"a\ufffd\ufffd"},                    // cut short
      {"\xff", u"\ufffd"},
  };
  for (const auto& c : cases) EXPECT_EQ(files::utf16FromUtf8(c.text), c.units) << c.text;
}

}  // namespace
}  // namespace files
