/*
 * Turns the text of a date and time into a DateTime, and a pair of such texts into a TimeRange.
 * The take helpers drop what they have read from the front of the text, so whatever remains
 * decides the next step. A failure travels up as an empty optional until unreadable() words it for
 * the user.
 */
#include "recorder/calendar.h"

#include <initializer_list>
#include <utility>

namespace recorder {
namespace {

// Reads exactly `digits` decimal digits at the front of text and drops them.
std::optional<int> takeNumber(std::string_view& text, std::size_t digits) {
  if (text.size() < digits) return std::nullopt;
  int value = 0;
  // A sign or a space fails here like a letter, and text is shortened only once every digit has
  // passed.
  for (std::size_t i = 0; i < digits; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  text.remove_prefix(digits);
  return value;
}

bool takeChar(std::string_view& text, char c) {
  if (text.empty() || text.front() != c) return false;
  text.remove_prefix(1);
  return true;
}

// A field of a date or time and how many digits it is written with.
struct Field {
  int* value;
  std::size_t digits;
};

// Reads fields written one after another with separator between them
// ("2009-07-03", "14:05") into their values and drops them from text.
bool takeFields(std::string_view& text, char separator, std::initializer_list<Field> fields) {
  bool first = true;
  for (const Field& field : fields) {
    // No separator is expected before the first field, only before each later one.
    if (!std::exchange(first, false) && !takeChar(text, separator)) return false;
    const auto value = takeNumber(text, field.digits);
    if (!value) return false;
    *field.value = *value;
  }
  return true;
}

}  // namespace

std::optional<DateTime> parseDateTime(std::string_view text, PeriodEnd end) {
  const bool last = end == PeriodEnd::Last;
  DateTime t;
  if (!takeFields(text, '-', {{&t.year, 4}, {&t.month, 2}, {&t.day, 2}})) return std::nullopt;
  // Set before the time is read, so fields left out keep these values: "2009-07-03T14:05" with
  // PeriodEnd::Last becomes 14:05:59.
  t.hour = last ? 23 : 0;
  t.minute = last ? 59 : 0;
  t.second = last ? 59 : 0;
  if (!text.empty()) {
    if (!takeChar(text, 'T') && !takeChar(text, ' ')) return std::nullopt;
    if (!takeFields(text, ':', {{&t.hour, 2}, {&t.minute, 2}})) return std::nullopt;
    if (!text.empty() && !(takeChar(text, ':') && takeFields(text, ':', {{&t.second, 2}}))) {
      return std::nullopt;
    }
    // Leftover text, such as a zone's "Z", makes the whole text invalid.
    if (!text.empty()) return std::nullopt;
  }
  // Digit counts alone would let 2009-02-30 through.
  if (!isRealDateTime(t)) return std::nullopt;
  return t;
}

namespace {
std::optional<TimeRangeProblem> unreadable(std::optional<std::string_view> text,
                                           std::optional<DateTime>& moment, PeriodEnd end,
                                           std::string_view name) {
  // Empty means no problem here: an end not given leaves moment unset, and the range open on that
  // side.
  if (!text) return std::nullopt;
  moment = parseDateTime(*text, end);
  if (moment) return std::nullopt;
  return TimeRangeProblem{std::string(name),
                          "'" + std::string(*text) +
                              "' is no date and time like 2009-07-03, 2009-07-03T14:05 or "
                              "2009-07-03T14:05:09"};
}
}  // namespace

std::variant<TimeRange, TimeRangeProblem> parseTimeRange(std::optional<std::string_view> from,
                                                         std::optional<std::string_view> to,
                                                         std::string_view fromName,
                                                         std::string_view toName) {
  std::optional<DateTime> first;
  std::optional<DateTime> last;
  if (auto problem = unreadable(from, first, PeriodEnd::First, fromName)) return *problem;
  if (auto problem = unreadable(to, last, PeriodEnd::Last, toName)) return *problem;
  // Equal ends pass, and one date given for both covers 00:00:00 to 23:59:59 of that day.
  if (first && last && keyOf(*last) < keyOf(*first)) {
    return TimeRangeProblem{std::string(toName), "is before " + std::string(fromName)};
  }
  return TimeRange(first, last);
}

}  // namespace recorder
