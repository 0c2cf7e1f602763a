// Decimal digits as the formats write them: the one way they divide by ten,
// and the tables of digit texts that spare the hot loops their divisions.
// Each table holds texts as words whose low byte is the first column in
// memory (sample_field.h asserts the little-endian order this needs), so
// that a field is one load and one store.
#ifndef FORMATS_DIGITS_H_
#define FORMATS_DIGITS_H_

#include <array>
#include <cstdint>

#include "recorder/layout.h"

namespace formats {

// x / 10 as x * multiplier >> shift. A division instruction takes tens of
// cycles and vectors of 16-bit lanes have none, while the product takes a
// few, and is exact for every x below exactBelow (checked below for each
// such x, and that it is not at exactBelow). Vector code takes the high half
// of a 16-bit product (mulhi) for the first 16 bits of the shift.
struct DivisionByTen {
  unsigned multiplier;
  unsigned shift;
  unsigned exactBelow;

  constexpr unsigned of(unsigned x) const { return x * multiplier >> shift; }
};

// A sample's magnitude in tenths (at most 32768) to its whole units: every
// 16-bit value.
inline constexpr DivisionByTen kTenthsDivision{52429, 19, 65536};
// Whole units (at most 3276) and clock fields and years (at most 2047)
// split digit by digit: the product's high half alone, one mulhi.
inline constexpr DivisionByTen kDigitDivision{6554, 16, 16389};
static_assert(kDigitDivision.shift == 16, "one mulhi, no shift after it");

namespace digits_detail {
constexpr bool exact(DivisionByTen division) {
  for (unsigned x = 0; x < division.exactBelow; ++x) {
    if (division.of(x) != x / 10) return false;
  }
  return division.exactBelow > 0xFFFF ||
         division.of(division.exactBelow) != division.exactBelow / 10;
}
static_assert(exact(kTenthsDivision) && exact(kDigitDivision));
}  // namespace digits_detail

// The decimal text of value right-justified in `width` columns, those left of
// its first digit filled with `fill` (0 shows as one digit), as a word.
// REQUIRES: value < 10^width, width <= 8.
constexpr std::uint64_t decimalText(unsigned value, unsigned width, char fill) {
  std::uint64_t word = 0;
  for (unsigned column = width; column-- > 0; value /= 10) {
    const bool blank = value == 0 && column != width - 1;
    const auto c = static_cast<unsigned char>(blank ? fill : '0' + value % 10);
    word |= std::uint64_t{c} << (8 * column);
  }
  return word;
}

// "00" .. "99": the CSV's clock fields, "%02d".
inline constexpr auto kTwoDigits = [] {
  std::array<std::uint16_t, 100> table{};
  for (unsigned value = 0; value < table.size(); ++value) {
    table[value] = static_cast<std::uint16_t>(decimalText(value, 2, '0'));
  }
  return table;
}();

// A magnitude of 32768 tenths has 3276 whole units.
inline constexpr unsigned kMaxWholeUnits = 3276;

// The whole units of a sample right-justified in four columns, "   0" .. "3276".
inline constexpr auto kWholeUnitTexts = [] {
  std::array<std::uint32_t, kMaxWholeUnits + 1> table{};
  for (unsigned units = 0; units <= kMaxWholeUnits; ++units) {
    table[units] = static_cast<std::uint32_t>(decimalText(units, 4, ' '));
  }
  return table;
}();

// "%2d" of a byte, padded with spaces to four columns, and its width: 2, or 3
// from 100 up. The text's clock fields and day.
struct ByteText {
  std::uint32_t word;
  std::uint32_t width;
};

inline constexpr auto kByteTexts = [] {
  std::array<ByteText, 256> table{};
  for (unsigned value = 0; value < table.size(); ++value) {
    constexpr std::uint64_t kFourSpaces = 0x2020'2020;
    const unsigned width = value >= 100 ? 3 : 2;
    table[value] = {
        static_cast<std::uint32_t>(decimalText(value, width, ' ') | kFourSpaces << (8 * width)),
        width};
  }
  return table;
}();

// The year of a YearByte, "1792" .. "2047": always four digits.
inline constexpr auto kYearTexts = [] {
  std::array<std::uint32_t, 256> table{};
  for (unsigned yearByte = 0; yearByte < table.size(); ++yearByte) {
    table[yearByte] =
        static_cast<std::uint32_t>(decimalText(recorder::kYearBase + yearByte, 4, '0'));
  }
  return table;
}();

}  // namespace formats

#endif  // FORMATS_DIGITS_H_
