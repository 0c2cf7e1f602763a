// What the two ways of assembling CSV rows share: the cells' sizes, the
// small stores, and the row of one record from the table of cells, which the
// vector rows (simd/csv_avx512.cpp) fall back on for a row they cannot make.
// Internal to formats/.
#ifndef FORMATS_CSV_ROW_H_
#define FORMATS_CSV_ROW_H_

#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "formats/csv_format.h"
#include "formats/digits.h"
#include "recorder/calendar.h"
#include "recorder/layout.h"

namespace recorder {
namespace csv_row {

inline constexpr std::string_view kCrLf = "\r\n";
inline constexpr std::string_view kLf = "\n";
inline constexpr unsigned kIsoTimeSize = 19;  // 2009-07-03T14:05:09
// year and five fields of up to three digits, each after a delimiter
inline constexpr std::size_t kMaxSplitTimeSize = 4 + 5 * 4;
inline constexpr std::size_t kNumberCellSize = 8;  // delimiter and -3276.8
inline constexpr std::size_t kCopyScratch = 16;    // cells are copied 16 bytes at a time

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

// A sample's 16 bits as stored, high byte first: the index of its cell.
inline std::uint16_t sampleBits(const std::uint8_t* raw, std::size_t channel) {
  return static_cast<std::uint16_t>(raw[2 * channel] << 8 | raw[2 * channel + 1]);
}

// The channels whose sample has no value, a bit each, with no branch per sample.
inline unsigned noValueMask(const std::uint8_t* raw) {
  unsigned mask = 0;
  for (std::size_t i = 0; i < kChannelCount; ++i) {
    mask |= static_cast<unsigned>(raw[2 * i] == kNoValueHighByte) << i;
  }
  return mask;
}

// The rows of count records in AVX-512 (RECORDER_AVX512_FORMATTERS), where
// the format's vectorRows_ holds; the contract of CsvFormat::formatRecords.
char* formatVectorRows(const CsvFormat& format, const std::uint8_t* records, std::size_t count,
                       char* out, RecordTally& tally);

}  // namespace csv_row

// The rows are assembled straight from the record's bytes, in words where the
// columns are fixed: a row costs a few dozen instructions, so a decoded copy of
// the record on the stack and a store per character would be most of it.
inline char* CsvFormat::putTime(char* p, const std::uint8_t* raw, bool real) const {
  const int year = kYearBase + raw[kYearByteOffset];
  if (options_.time == TimeColumns::Split) {
    p = csv_row::putYear(p, year);
    for (const std::size_t field :
         {kMonthOffset, kDayOffset, kHourOffset, kMinuteOffset, kSecondOffset}) {
      const Cell& cell = byteCells_[raw[field]];
      std::memcpy(p, &cell, sizeof(Cell));
      p += cell.length;
    }
    return p;
  }
  if (!real) return p;  // an empty cell: no moment is invented
  // "YYYY" "-MM-" "DDThh:mm" ":ss": every field of a real moment has two digits.
  const auto two = [](std::uint8_t value) { return std::uint64_t{kTwoDigits[value]}; };
  char* const start = p;
  p = csv_row::putYear(p, year);
  const std::uint32_t monthAndDash =
      static_cast<std::uint32_t>('-' | two(raw[kMonthOffset]) << 8 | '-' << 24);
  std::memcpy(p, &monthAndDash, sizeof monthAndDash);
  p += sizeof monthAndDash;
  const std::uint64_t dayAndClock = two(raw[kDayOffset]) | std::uint64_t{'T'} << 16 |
                                    two(raw[kHourOffset]) << 24 | std::uint64_t{':'} << 40 |
                                    two(raw[kMinuteOffset]) << 48;
  std::memcpy(p, &dayAndClock, sizeof dayAndClock);
  p += sizeof dayAndClock;
  const auto seconds = static_cast<std::uint32_t>(':' | two(raw[kSecondOffset]) << 8);
  std::memcpy(p, &seconds, sizeof seconds);  // the fourth byte is the next cell's
  return start + csv_row::kIsoTimeSize;
}

inline char* CsvFormat::putSamples(char* p, const std::uint8_t* raw, unsigned noValue,
                                   RecordTally& tally) const {
  assert(sampleCells_);
  const SampleCells& cells = *sampleCells_;
  // The lengths come from their own table, not from the cells' words: each
  // cell's place depends on the lengths before it, so the length must be one
  // load away, not a load and a bit count.
  const auto put = [&](char* at, std::uint16_t bits) {
    std::memcpy(at, &cells.text[bits], sizeof cells.text[bits]);
    return at + cells.length[bits];
  };
  if (noValue == 0) {  // the usual row: no branch per sample
    for (std::size_t i = 0; i < kChannelCount; ++i) p = put(p, csv_row::sampleBits(raw, i));
    return p;
  }
  for (std::size_t i = 0; i < kChannelCount; ++i) {
    p = (noValue >> i & 1u) == 0 ? put(p, csv_row::sampleBits(raw, i)) : csv_row::putText(p, missingCell_);
  }
  // Only now and then: std::popcount is a library call on processors without POPCNT.
  tally.samplesWithoutValue += static_cast<unsigned>(std::popcount(noValue));
  return p;
}

inline char* CsvFormat::startRow(char* out, const std::uint8_t* raw, RecordTally& tally) const {
  const DateTime moment = dateTimeOf(raw);
  const bool real = isRealDateTime(moment);
  if (!real) ++tally.invalidTimestamps;
  if (options_.range.limited()) {
    if (!real) return nullptr;
    if (!options_.range.contains(moment)) {
      ++tally.outsideRange;
      return nullptr;
    }
  }
  return putTime(out, raw, real);
}

inline char* CsvFormat::putRow(char* out, const std::uint8_t* raw, RecordTally& tally) const {
  char* p = startRow(out, raw, tally);
  if (p == nullptr) return out;
  char* const end = endRow(putSamples(p, raw, csv_row::noValueMask(raw), tally), tally);
  assert(static_cast<std::size_t>(end - out) <= maxRowSize_);
  return end;
}

inline char* CsvFormat::endRow(char* p, RecordTally& tally) const {
  // Two bytes copied whichever the end ("\n" is followed by its literal's
  // NUL): a fixed-size copy, then the end's own length.
  std::memcpy(p, rowEnd_.data(), csv_row::kCrLf.size());
  ++tally.written;
  return p + rowEnd_.size();
}

}  // namespace recorder

#endif  // FORMATS_CSV_ROW_H_
