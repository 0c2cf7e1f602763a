#include "files/case_folding.h"

#include <gtest/gtest.h>

#include <string>

namespace files {
namespace {

// Names a file system that ignores case takes for one, and names it keeps
// apart; the same on Linux (the C library's tables) and on Windows.
TEST(CaseFoldingTest, NamesCompareAsFileSystemsThatIgnoreCaseCompareThem) {
  const std::pair<const char*, const char*> same[] = {
      {"day1.rec", "DAY1.REC"},
      {"Day1/a.txt", "dAY1/A.TXT"},
      {"\xc3\xa9t\xc3\xa9.rec", "\xc3\x89T\xc3\x89.REC"},                        // été, ÉTÉ
      {"\xce\xa9mega", "\xcf\x89MEGA"},                                          // Ωmega, ωMEGA
      {"\xd0\xb4\xd0\xb5\xd0\xbd\xd1\x8c", "\xd0\x94\xd0\x95\xd0\x9d\xd0\xac"},  // день, ДЕНЬ
  };
  for (const auto& [a, b] : same)
    EXPECT_EQ(files::foldedName(a), files::foldedName(b)) << a << " " << b;
  const std::pair<const char*, const char*> apart[] = {
      {"day1.rec", "day2.rec"},
      {"a.txt", "a.txt "},
      {"caf\xe9", "caf\xc3\xa9"},  // a Latin-1 byte is no é
      {"\xe9", "\xc9"},            // bytes that are no UTF-8 stay as they are
  };
  for (const auto& [a, b] : apart)
    EXPECT_NE(files::foldedName(a), files::foldedName(b)) << a << " " << b;
  EXPECT_EQ(files::foldedName("caf\xe9.rec"), "CAF\xe9.REC");
}

}  // namespace
}  // namespace files
