// What the formatters of the text's record lines share: the clock, date and
// first-sample stores every one of them makes alike, and the formatters for
// each instruction set (simd/text_*.cpp), which text_format.cpp chooses among.
// Internal to formats/.
#ifndef FORMATS_TEXT_LINE_H_
#define FORMATS_TEXT_LINE_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "formats/digits.h"
#include "formats/simd/sample_field.h"
#include "formats/text_format.h"
#include "recorder/layout.h"

namespace formats::text_line {

// A line is assembled by unconditional stores of whole words: 8-byte sample
// fields (sample_field.h) and 4-byte texts of the clock and date fields from
// 256-entry tables (kByteTexts and kYearTexts in digits.h, kMonthTexts here).
// A field's width only decides where the next store goes.

inline void store(char* p, std::uint32_t word) { std::memcpy(p, &word, sizeof word); }
inline void store(char* p, std::uint64_t word) { storeWord(p, word); }

// "-" and the month's name, for every Month byte.
inline constexpr auto kMonthTexts = [] {
  std::array<std::uint32_t, 256> table{};
  for (unsigned month = 0; month < 256; ++month) {
    const std::string_view name = recorder::monthName(static_cast<std::uint8_t>(month));
    table[month] = static_cast<std::uint32_t>(wordOf("-") | wordOf(name) << 8);
  }
  return table;
}();

inline char* putByte(char* p, std::uint8_t value) {
  const ByteText& text = kByteTexts[value];
  store(p, text.word);
  return p + text.width;
}

// Hour, minute, second and date: "  %2d:%2d:%2d  %4d-%s-%2d" and CR LF.
inline char* putClockAndDate(char* p, const std::uint8_t* raw) {
  store(p, static_cast<std::uint32_t>(wordOf("  ")));
  p = putByte(p + 2, raw[recorder::kHourOffset]);
  *p++ = ':';
  p = putByte(p, raw[recorder::kMinuteOffset]);
  *p++ = ':';
  p = putByte(p, raw[recorder::kSecondOffset]);
  store(p, static_cast<std::uint32_t>(wordOf("  ")));
  store(p + 2, kYearTexts[raw[recorder::kYearByteOffset]]);
  store(p + 6, kMonthTexts[raw[recorder::kMonthOffset]]);
  p[10] = '-';
  p = putByte(p + 11, raw[recorder::kDayOffset]);
  store(p, static_cast<std::uint32_t>(wordOf(kLineEnd)));
  return p + kLineEnd.size();
}

// The same when hour, minute, second and day are all below 100, as in nearly
// every record of real data: every column is fixed, so three words and a byte.
inline char* putTypicalClockAndDate(char* p, const std::uint8_t* raw) {
  // "  hh:mm:" "ss  yyyy" "-Mon-dd\r" "\n"
  // "%2d" of a field below 100: the first two columns of its byte's text.
  const auto two = [&](std::size_t offset) {
    return std::uint64_t{kByteTexts[raw[offset]].word & 0xFFFFu};
  };
  const std::uint64_t clock = wordOf("  ") | two(recorder::kHourOffset) << 16 | wordOf(":") << 32 |
                              two(recorder::kMinuteOffset) << 40 | wordOf(":") << 56;
  const std::uint64_t secondsAndYear = two(recorder::kSecondOffset) | wordOf("  ") << 16 |
                                       std::uint64_t{kYearTexts[raw[recorder::kYearByteOffset]]}
                                           << 32;
  const std::uint64_t date = kMonthTexts[raw[recorder::kMonthOffset]] | wordOf("-") << 32 |
                             two(recorder::kDayOffset) << 40 | wordOf("\r") << 56;
  static_assert(3 * sizeof clock + 1 == kTypicalClockAndDateSize);
  store(p, clock);
  store(p + sizeof clock, secondsAndYear);
  store(p + 2 * sizeof clock, date);
  p[kTypicalClockAndDateSize - 1] = '\n';
  return p + kTypicalClockAndDateSize;
}

// Whether putTypicalClockAndDate can write the record's clock and date.
inline bool hasTypicalClock(const std::uint8_t* raw) {
  // An OR of the four is at least as large as the largest of them.
  return (raw[recorder::kHourOffset] | raw[recorder::kMinuteOffset] | raw[recorder::kSecondOffset] |
          raw[recorder::kDayOffset]) < 100;
}

// The first sample has one leading space instead of two: drop the word's
// first column unless the field is wide. A space fills the column this frees,
// which is the next field's first column or the gap before a wide one.
inline char* putFirstSample(char* p, std::uint64_t word, unsigned wide) {
  store(p, wide != 0 ? word : word >> 8 | kEightSpaces << 56);
  return p + kFirstSampleFieldSize + wide;
}

// Each writes the lines of count consecutive records and returns their end,
// under formatRecordLines' contract (text_format.h).
// SSE2 and the 64-bit moves of x86-64 (RECORDER_X86_64_VECTORS).
char* formatRecordLinesSse2(const std::uint8_t* records, std::size_t count, char* out);
// AVX-512 (RECORDER_AVX512_FORMATTERS), where avx512MissingHere() is empty.
char* formatRecordLinesAvx512(const std::uint8_t* records, std::size_t count, char* out);

}  // namespace formats::text_line

#endif  // FORMATS_TEXT_LINE_H_
