// The cells a format of records writes, for any format to use: the
// recorder's clock as an ISO 8601 time or as its six fields, and a sample as
// its value with one decimal in the format's decimal mark, or the text for a
// sample without value. Each writer works straight from the record's bytes,
// in words where the columns are fixed: a row costs a few dozen
// instructions, so a decoded copy of the record and a store per character
// would be most of it.
#ifndef FORMATS_CELLS_H_
#define FORMATS_CELLS_H_

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "formats/digits.h"
#include "formats/record_format.h"
#include "recorder/layout.h"

namespace formats {
namespace cells {

inline constexpr unsigned kIsoTimeSize = 19;  // 2009-07-03T14:05:09
// putIsoTime stores the seconds as a word: one byte past the time is scratch.
inline constexpr std::size_t kIsoTimeScratch = kIsoTimeSize + 1;
// The year and five fields of up to three digits, each after a separator.
inline constexpr std::size_t kMaxSplitTimeSize = 4 + 5 * 4;
inline constexpr std::size_t kNumberCellSize = 8;  // separator and -3276.8
// SampleCells and ClockFieldCells copy a whole word or cell, whatever its
// length: this far past the last cell is scratch.
inline constexpr std::size_t kCopyScratch = 16;
// The longest text for a sample without value: "NaN" and "-9999" need a few
// characters, and each row's buffer has room for ten cells of it.
inline constexpr std::size_t kMaxMissingSize = 64;

inline char* putText(char* p, std::string_view text) {
  std::memcpy(p, text.data(), text.size());
  return p + text.size();
}

// A time field is two digits from a table (digits.h) instead of two divisions.
// REQUIRES: 0 <= value <= 99.
inline char* putTwoDigits(char* p, int value) {
  std::memcpy(p, &kTwoDigits[value], 2);
  return p + 2;
}

inline char* putYear(char* p, int year) {  // 1792..2047: always four digits
  return putTwoDigits(putTwoDigits(p, year / 100), year % 100);
}

// The record's clock as 2009-07-03T14:05:09, and the end of it.
// REQUIRES: the clock fields are a real moment (isRealDateTime), so that each
// has two digits; p has kIsoTimeScratch writable bytes.
inline char* putIsoTime(char* p, const std::uint8_t* raw) {
  // "YYYY" "-MM-" "DDThh:mm" ":ss": three stores after the year.
  const auto two = [](std::uint8_t value) { return std::uint64_t{kTwoDigits[value]}; };
  char* const start = p;
  p = putYear(p, recorder::kYearBase + raw[recorder::kYearByteOffset]);
  const std::uint32_t monthAndDash =
      static_cast<std::uint32_t>('-' | two(raw[recorder::kMonthOffset]) << 8 | '-' << 24);
  std::memcpy(p, &monthAndDash, sizeof monthAndDash);
  p += sizeof monthAndDash;
  const std::uint64_t dayAndClock = two(raw[recorder::kDayOffset]) | std::uint64_t{'T'} << 16 |
                                    two(raw[recorder::kHourOffset]) << 24 |
                                    std::uint64_t{':'} << 40 |
                                    two(raw[recorder::kMinuteOffset]) << 48;
  std::memcpy(p, &dayAndClock, sizeof dayAndClock);
  p += sizeof dayAndClock;
  const auto seconds = static_cast<std::uint32_t>(':' | two(raw[recorder::kSecondOffset]) << 8);
  std::memcpy(p, &seconds, sizeof seconds);  // the fourth byte is the next cell's
  return start + kIsoTimeSize;
}

// A sample's 16 bits as stored, high byte first: the index of its cell.
inline std::uint16_t sampleBits(const std::uint8_t* raw, std::size_t channel) {
  return static_cast<std::uint16_t>(raw[2 * channel] << 8 | raw[2 * channel + 1]);
}

// The channels whose sample has no value, a bit each, with no branch per sample.
inline unsigned noValueMask(const std::uint8_t* raw) {
  unsigned mask = 0;
  for (std::size_t i = 0; i < recorder::kChannelCount; ++i) {
    mask |= static_cast<unsigned>(raw[2 * i] == recorder::kNoValueHighByte) << i;
  }
  return mask;
}

// The clock's six fields as stored, also where they are no real moment: the
// year, then each other field after a separator ("2009,7,3,14,5,9").
class ClockFieldCells {
 public:
  explicit ClockFieldCells(char separator) {
    for (std::size_t value = 0; value < cells_.size(); ++value) {
      Cell& cell = cells_[value];
      cell.text[0] = separator;
      const std::string digits = std::to_string(value);
      std::memcpy(cell.text + 1, digits.data(), digits.size());
      cell.length = static_cast<std::uint8_t>(1 + digits.size());
    }
  }

  // REQUIRES: p has kMaxSplitTimeSize + kCopyScratch writable bytes.
  char* put(char* p, const std::uint8_t* raw) const {
    p = putYear(p, recorder::kYearBase + raw[recorder::kYearByteOffset]);
    for (const std::size_t field :
         {recorder::kMonthOffset, recorder::kDayOffset, recorder::kHourOffset,
          recorder::kMinuteOffset, recorder::kSecondOffset}) {
      const Cell& cell = cells_[raw[field]];
      std::memcpy(p, &cell, sizeof(Cell));
      p += cell.length;
    }
    return p;
  }

 private:
  // A separator and a field, padded to 16 bytes so that each field is an
  // unconditional fixed-size copy.
  struct Cell {
    char text[15];
    std::uint8_t length;
  };
  static_assert(sizeof(Cell) == 16 && sizeof(Cell) <= kCopyScratch);
  std::array<Cell, 256> cells_{};
};

// The ten sample cells of a record, each after a separator: the value with
// one decimal ("-4.5", "12,3" with a decimal comma), or the text for a
// sample without value.
class SampleCells {
 public:
  // Only 65,536 sample values exist: each cell is rendered once here, from
  // integers, so a row is assembled by copies instead of number formatting.
  // The table takes 576 KiB on the heap and about 2 ms to make and bring in
  // (its 144 pages of fresh memory), so a format makes it only where it is used.
  // REQUIRES: missing is at most kMaxMissingSize characters.
  SampleCells(char separator, char decimalMark, std::string_view missing)
      : table_(std::make_unique<Table>()), missingCell_(1, separator) {
    assert(missing.size() <= kMaxMissingSize);
    missingCell_ += missing;
    for (std::size_t bits = 0; bits < table_->text.size(); ++bits) {
      const int tenths = static_cast<std::int16_t>(static_cast<std::uint16_t>(bits));
      const int magnitude = tenths < 0 ? -tenths : tenths;
      char text[kNumberCellSize] = {};
      char* p = text;
      *p++ = separator;
      if (tenths < 0) *p++ = '-';
      const std::string whole = std::to_string(magnitude / 10);
      p = putText(p, whole);
      *p++ = decimalMark;
      *p++ = static_cast<char>('0' + magnitude % 10);
      std::memcpy(&table_->text[bits], text, sizeof text);
      table_->length[bits] = static_cast<std::uint8_t>(p - text);
    }
  }

  // The widest cell: a number's or the missing text's.
  std::size_t widest() const { return std::max(kNumberCellSize, missingCell_.size()); }

  // The cells of the record at raw, whose samples without value are noValue
  // (noValueMask), counting those in tally.
  // REQUIRES: p has kChannelCount * widest() + kCopyScratch writable bytes.
  char* put(char* p, const std::uint8_t* raw, unsigned noValue, RecordTally& tally) const {
    const Table& cells = *table_;
    // The lengths come from their own table, not from the cells' words: each
    // cell's place depends on the lengths before it, so the length must be one
    // load away, not a load and a bit count.
    const auto put = [&](char* at, std::uint16_t bits) {
      std::memcpy(at, &cells.text[bits], sizeof cells.text[bits]);
      return at + cells.length[bits];
    };
    if (noValue == 0) {  // the usual row: no branch per sample
      for (std::size_t i = 0; i < recorder::kChannelCount; ++i) p = put(p, sampleBits(raw, i));
      return p;
    }
    for (std::size_t i = 0; i < recorder::kChannelCount; ++i) {
      p = (noValue >> i & 1u) == 0 ? put(p, sampleBits(raw, i)) : putText(p, missingCell_);
    }
    // Only now and then: std::popcount is a library call on processors without POPCNT.
    tally.samplesWithoutValue += static_cast<unsigned>(std::popcount(noValue));
    return p;
  }
  char* put(char* p, const std::uint8_t* raw, RecordTally& tally) const {
    return put(p, raw, noValueMask(raw), tally);
  }

 private:
  // Indexed by the sample's 16 bits: its cell, in one word padded with zeros
  // so that the table stays in the second-level cache beside a block's
  // records and text.
  struct Table {
    std::array<std::uint64_t, 65536> text;
    std::array<std::uint8_t, 65536> length;
  };
  static_assert(sizeof(std::uint64_t) == kNumberCellSize && kNumberCellSize <= kCopyScratch);
  std::unique_ptr<Table> table_;
  std::string missingCell_;  // the separator and the missing text
};

}  // namespace cells
}  // namespace formats

#endif  // FORMATS_CELLS_H_
