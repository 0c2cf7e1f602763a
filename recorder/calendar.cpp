#include "recorder/calendar.h"

namespace recorder {
namespace {

// Reads exactly `digits` decimal digits at the front of text and drops them.
std::optional<int> takeNumber(std::string_view& text, std::size_t digits) {
  if (text.size() < digits) return std::nullopt;
  int value = 0;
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

}  // namespace

std::optional<DateTime> parseDateTime(std::string_view text, PeriodEnd end) {
  const bool last = end == PeriodEnd::Last;
  DateTime t;
  const auto year = takeNumber(text, 4);
  if (!year || !takeChar(text, '-')) return std::nullopt;
  const auto month = takeNumber(text, 2);
  if (!month || !takeChar(text, '-')) return std::nullopt;
  const auto day = takeNumber(text, 2);
  if (!day) return std::nullopt;
  t.year = *year;
  t.month = *month;
  t.day = *day;
  t.hour = last ? 23 : 0;
  t.minute = last ? 59 : 0;
  t.second = last ? 59 : 0;
  if (!text.empty()) {
    if (!takeChar(text, 'T') && !takeChar(text, ' ')) return std::nullopt;
    const auto hour = takeNumber(text, 2);
    if (!hour || !takeChar(text, ':')) return std::nullopt;
    const auto minute = takeNumber(text, 2);
    if (!minute) return std::nullopt;
    t.hour = *hour;
    t.minute = *minute;
    if (!text.empty()) {
      if (!takeChar(text, ':')) return std::nullopt;
      const auto second = takeNumber(text, 2);
      if (!second || !text.empty()) return std::nullopt;
      t.second = *second;
    }
  }
  if (!isRealDateTime(t)) return std::nullopt;
  return t;
}

}  // namespace recorder
