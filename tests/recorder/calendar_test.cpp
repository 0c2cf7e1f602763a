#include "recorder/calendar.h"

#include <gtest/gtest.h>

#include <optional>

namespace recorder {
namespace {

TEST(ParseDateTimeTest, AcceptsIsoLocalTimesAndNothingElse) {
  const struct {
    const char* text;
    std::optional<DateTime> first;  // PeriodEnd::First
    std::optional<DateTime> last;   // PeriodEnd::Last
  } cases[] = {
      {"2009-07-03T14:05:09", DateTime{2009, 7, 3, 14, 5, 9}, DateTime{2009, 7, 3, 14, 5, 9}},
      {"2009-07-03 14:05:09", DateTime{2009, 7, 3, 14, 5, 9}, DateTime{2009, 7, 3, 14, 5, 9}},
      {"2009-07-03T14:05", DateTime{2009, 7, 3, 14, 5, 0}, DateTime{2009, 7, 3, 14, 5, 59}},
      {"2009-07-03", DateTime{2009, 7, 3, 0, 0, 0}, DateTime{2009, 7, 3, 23, 59, 59}},
      {"2008-02-29", DateTime{2008, 2, 29, 0, 0, 0}, DateTime{2008, 2, 29, 23, 59, 59}},
      {"2009-02-29", std::nullopt, std::nullopt},
      {"2009-7-3", std::nullopt, std::nullopt},
      {"2009-07-03T14", std::nullopt, std::nullopt},
      {"2009-07-03T24:00:00", std::nullopt, std::nullopt},
      {"2009-07-03T14:05:09Z", std::nullopt, std::nullopt},  // no zone is invented or dropped
      {"2009-07-03T14:05:09+02:00", std::nullopt, std::nullopt},
      {"03.07.2009", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
  };
  const auto same = [](const std::optional<DateTime>& a, const std::optional<DateTime>& b) {
    if (!a || !b) return !a && !b;
    return keyOf(*a) == keyOf(*b);
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(same(parseDateTime(c.text, PeriodEnd::First), c.first)) << c.text;
    EXPECT_TRUE(same(parseDateTime(c.text, PeriodEnd::Last), c.last)) << c.text;
  }
}

}  // namespace
}  // namespace recorder
