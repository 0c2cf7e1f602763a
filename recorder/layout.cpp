#include "recorder/layout.h"

namespace recorder {

const std::array<std::string_view, kMonthCount + 1> MonthNames = {
    "   ", "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string_view monthName(std::uint8_t month) {
  return month < MonthNames.size() ? MonthNames[month] : std::string_view("???");
}

RecorderRecord decodeRecord(const std::uint8_t* raw) {
  RecorderRecord record;
  for (std::size_t i = 0; i < kChannelCount; ++i) {
    const std::uint8_t high = raw[2 * i];
    record.Channel[i] = decodeSample(high, raw[2 * i + 1]);
    if (high == kNoValueHighByte) record.noValueMask |= static_cast<std::uint16_t>(1u << i);
  }
  record.Hour = raw[kHourOffset];
  record.Minute = raw[kMinuteOffset];
  record.Second = raw[kSecondOffset];
  record.YearByte = raw[kYearByteOffset];
  record.Month = raw[kMonthOffset];
  record.Day = raw[kDayOffset];
  return record;
}

}  // namespace recorder
