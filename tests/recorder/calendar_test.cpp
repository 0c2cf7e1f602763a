/*
 * Checks how text becomes a moment or a range of moments, with one table of cases per test. The
 * first table parses each text twice, as the start and as the end of the period it names, so a
 * date alone gives midnight or 23:59:59. The second builds a range from two optional texts and
 * probes it with five fixed moments. Its outcome is folded into one string, holding either a digit
 * per moment or the problem found, so that a single comparison covers both.
 */
#include "recorder/calendar.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <variant>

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
  // Two empty results match, and an empty one never matches a value; two values are compared
  // through keyOf.
  const auto same = [](const std::optional<DateTime>& a, const std::optional<DateTime>& b) {
    if (!a || !b) return !a && !b;
    return keyOf(*a) == keyOf(*b);
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(same(parseDateTime(c.text, PeriodEnd::First), c.first)) << c.text;
    EXPECT_TRUE(same(parseDateTime(c.text, PeriodEnd::Last), c.last)) << c.text;
  }
}

// The range's texts as both front ends take them: which records it keeps,
// and the end at fault, by the caller's name for it, when it cannot be read.
TEST(TimeRangeTest, TextsMakeARangeOrNameTheEndAtFault) {
  // before and after lie one second outside 3 July 2009, and first and last are its outermost
  // seconds, so a bound that is off by one second changes a digit. unreal is 29 February of a year
  // without one.
  const DateTime before{2009, 7, 2, 23, 59, 59}, first{2009, 7, 3, 0, 0, 0},
      last{2009, 7, 3, 23, 59, 59}, after{2009, 7, 4, 0, 0, 0}, unreal{2009, 2, 29, 0, 0, 0};
  const auto kept = [&](const TimeRange& range) {
    std::string shown;
    // The order of this list fixes the digits' positions. With only an end given, "11000" keeps
    // before and first but not unreal, although February precedes that end: only the range open at
    // both ends keeps it.
    for (const DateTime& t : {before, first, last, after, unreal}) {
      shown += range.admits(t, isRealDateTime(t)) ? '1' : '0';
    }
    return shown;
  };
  const struct {
    std::optional<std::string_view> from, to;
    std::string keeps;  // before, first, last, after, no real moment; or the problem
  } cases[] = {
      {std::nullopt, std::nullopt, "11111"},
      {"2009-07-03", "2009-07-03", "01100"},  // a date alone as the end: its whole day
      {"2009-07-03", std::nullopt, "01110"},
      {std::nullopt, "2009-07-03T00:00", "11000"},
      {"2009-07-03", "2009-07-02", "to: is before from"},
      {"03.07.2009", "2009-07-02",
       "from: '03.07.2009' is no date and time like 2009-07-03, "
       "2009-07-03T14:05 or 2009-07-03T14:05:09"},
      {"2009-07-03", "",
       "to: '' is no date and time like 2009-07-03, 2009-07-03T14:05 or "
       "2009-07-03T14:05:09"},
  };
  for (const auto& c : cases) {
    const auto range = parseTimeRange(c.from, c.to, "from", "to");
    const auto* problem = std::get_if<TimeRangeProblem>(&range);
    // std::get runs only when get_if found no problem, so it cannot meet the wrong alternative.
    EXPECT_EQ(problem ? problem->end + ": " + problem->problem : kept(std::get<TimeRange>(range)),
              c.keeps)
        << c.from.value_or("(none)") << " .. " << c.to.value_or("(none)");
  }
}

}  // namespace
}  // namespace recorder
