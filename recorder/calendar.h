// The recorder's clock fields read as a calendar date and time.
//
// The recorder keeps local time with no zone and checks nothing, so a record
// can carry fields that name no real moment: month 0 or above 12, 31 April,
// 29 February of a year that is not a leap year, hour 24, minute 60. Such a
// record has no timestamp; its fields are still printed as they are by the
// formats that show them one by one.
#ifndef RECORDER_CALENDAR_H_
#define RECORDER_CALENDAR_H_

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "recorder/layout.h"

namespace recorder {

struct DateTime {
  int year = 0;
  int month = 0;  // 1..12 when real
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// The date and time in one number that orders like the moments it names:
// one byte a field below the year, most significant first.
using DateTimeKey = std::uint64_t;

constexpr bool isLeapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// REQUIRES: 1 <= month <= 12.
constexpr int daysInMonth(int year, int month) {
  constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

constexpr bool isRealDateTime(const DateTime& t) {
  return t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= daysInMonth(t.year, t.month) &&
         t.hour >= 0 && t.hour <= 23 && t.minute >= 0 && t.minute <= 59 && t.second >= 0 &&
         t.second <= 59;
}

inline DateTime dateTimeOf(const RecorderRecord& record) {
  return {record.year(), record.Month, record.Day, record.Hour, record.Minute, record.Second};
}

// The same from a record's bytes as stored, for code that needs nothing else
// of the record: dateTimeOf(decodeRecord(raw)) gives the same, but where it
// is inlined into the CSV's AVX-512 rows the compiler keeps the samples'
// decoding too, which nearly doubles the code of its loop.
// REQUIRES: raw points at kRecordSize readable bytes.
inline DateTime dateTimeOf(const std::uint8_t* raw) {
  return {kYearBase + raw[kYearByteOffset],
          raw[kMonthOffset],
          raw[kDayOffset],
          raw[kHourOffset],
          raw[kMinuteOffset],
          raw[kSecondOffset]};
}

constexpr DateTimeKey keyOf(const DateTime& t) {
  return static_cast<DateTimeKey>(t.year) << 40 | static_cast<DateTimeKey>(t.month) << 32 |
         static_cast<DateTimeKey>(t.day) << 24 | static_cast<DateTimeKey>(t.hour) << 16 |
         static_cast<DateTimeKey>(t.minute) << 8 | static_cast<DateTimeKey>(t.second);
}

// Which moment of a period a date-time given without all its fields names.
enum class PeriodEnd { First, Last };

// Reads an ISO 8601 local date-time without zone: "2009-07-03", "2009-07-03T14:05" or
// "2009-07-03T14:05:09" (a space may stand for the "T"). Fields left out are the first
// moment of the period ("2009-07-03" is 00:00:00) or, with PeriodEnd::Last, its last
// ("2009-07-03" is 23:59:59). Nothing when the text is no real date and time.
std::optional<DateTime> parseDateTime(std::string_view text, PeriodEnd end = PeriodEnd::First);

// The records of a time range, as rec2txt's --from and --to and Python's
// start and end give it: those whose clock is a real moment from `from` to
// `to`, both included. Limited at either end, it leaves out the records
// without a real moment; unlimited, it keeps every record.
class TimeRange {
 public:
  TimeRange() = default;
  TimeRange(std::optional<DateTime> from, std::optional<DateTime> to)
      : from_(from),
        to_(to),
        limited_(from.has_value() || to.has_value()),
        fromKey_(from ? keyOf(*from) : 0),
        toKey_(to ? keyOf(*to) : std::numeric_limits<DateTimeKey>::max()) {}

  const std::optional<DateTime>& from() const { return from_; }
  const std::optional<DateTime>& to() const { return to_; }
  bool limited() const { return limited_; }
  // Whether a real moment lies within the range.
  bool contains(const DateTime& moment) const {
    const DateTimeKey key = keyOf(moment);
    return key >= fromKey_ && key <= toKey_;
  }
  bool admits(const DateTime& moment, bool real) const {
    return !limited_ || (real && contains(moment));
  }

 private:
  std::optional<DateTime> from_;
  std::optional<DateTime> to_;
  bool limited_ = false;
  DateTimeKey fromKey_ = 0;
  DateTimeKey toKey_ = std::numeric_limits<DateTimeKey>::max();
};

// What is wrong with the texts of a range: the end at fault, by the name the
// caller gave it, and the problem, worded for "<name>: <problem>".
struct TimeRangeProblem {
  std::string end;
  std::string problem;
};

// The range of two texts as parseDateTime reads them, each end absent when
// not given; a date alone as the end includes its whole day. The names are
// those the user gave the ends by ("--from" and "--to", "start" and "end").
std::variant<TimeRange, TimeRangeProblem> parseTimeRange(std::optional<std::string_view> from,
                                                         std::optional<std::string_view> to,
                                                         std::string_view fromName,
                                                         std::string_view toName);

}  // namespace recorder

#endif  // RECORDER_CALENDAR_H_
