/*
 * Turns a Month byte into three-character text by a bounds-checked table lookup.
 */
#include "recorder/layout.h"

namespace recorder {

const std::array<std::string_view, kMonthCount + 1> MonthNames = {
    "   ", "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string_view monthName(std::uint8_t month) {
  return month < MonthNames.size() ? MonthNames[month] : std::string_view("???");
}

}  // namespace recorder
