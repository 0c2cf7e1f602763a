#include "recorder/text_format.h"

#include <array>
#include <bit>
#include <cassert>
#include <cstdio>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace recorder {
namespace {

// Converting is dominated by number formatting. Each sample's field is
// computed with integer arithmetic (eight samples at once in vector registers
// where the processor has them) and stored as one 8-byte word; the clock and
// date come from 256-entry tables. Every table is small and constant, so it
// stays in the first-level cache whatever the data holds. A table of all
// 65,536 rendered samples would be 1 MiB: quick while the samples of real data
// cluster, but with samples spread over all values most of its lookups miss
// the caches.

static_assert(std::endian::native == std::endian::little,
              "fields are assembled in words whose low byte comes first in memory");

constexpr std::uint64_t wordOf(std::string_view text) {
  std::uint64_t word = 0;
  for (std::size_t i = text.size(); i-- > 0;) word = word << 8 | static_cast<unsigned char>(text[i]);
  return word;
}

void store(char* p, std::uint64_t word) { std::memcpy(p, &word, sizeof word); }
void store(char* p, std::uint32_t word) { std::memcpy(p, &word, sizeof word); }

// A magnitude of 32768 tenths has 3276 whole units.
constexpr unsigned kMaxWholeUnits = 3276;

// The whole units of a magnitude right-justified in four characters,
// "   0" .. "3276".
constexpr auto kWholeUnitTexts = [] {
  std::array<std::uint32_t, kMaxWholeUnits + 1> table{};
  for (unsigned units = 0; units <= kMaxWholeUnits; ++units) {
    std::uint32_t word = 0;
    unsigned rest = units;
    for (int column = 3; column >= 0; --column) {
      const bool blank = rest == 0 && column != 3;
      const auto c = static_cast<std::uint32_t>(blank ? ' ' : '0' + rest % 10);
      word |= c << (8 * column);
      rest /= 10;
    }
    table[units] = word;
  }
  return table;
}();

constexpr std::uint64_t kSpaces = wordOf("        ");
// Bit 4 is set in a digit and clear in a space: marks columns 2..5, the whole units.
constexpr std::uint64_t kDigitBitsOfWholeUnits = 0x0000'1010'1010'0000;
constexpr std::uint64_t kSpaceToMinus = '-' - ' ';

// One sample as "  %6.1f": eight characters in word, or nine when wide
// (-1000.0 and below), where word holds the last eight.
struct SampleField {
  std::uint64_t word;
  unsigned wide;  // 0 or 1
};

// Branch-free: signs and magnitudes of real data are as unpredictable as
// random bits, and a mispredicted branch per sample costs more than the field.
SampleField renderSample(std::uint8_t high, std::uint8_t low) {
  const auto bits = static_cast<std::int32_t>(static_cast<std::int16_t>(high << 8 | low));
  const std::int32_t tenths = bits & -static_cast<std::int32_t>(high != kNoValueHighByte);
  const std::int32_t signMask = tenths >> 31;  // all ones when negative
  const auto negative = static_cast<unsigned>(signMask & 1);
  const auto magnitude = static_cast<unsigned>((tenths ^ signMask) - signMask);
  const unsigned units = magnitude * 52429u >> 19;  // magnitude / 10, exact below 43690
  const unsigned tenth = magnitude - units * 10;
  std::uint64_t word = (kSpaces & 0xFFFF) | std::uint64_t{kWholeUnitTexts[units]} << 16 |
                       std::uint64_t{'.'} << 48 | std::uint64_t{'0' + tenth} << 56;
  // The minus sign takes the column just before the first digit. The top bit
  // (the tenth's digit) is always set, which spares the zero check.
  const int signShift = std::countr_zero((word & kDigitBitsOfWholeUnits) | 1ull << 63) - 12;
  word += std::uint64_t{negative} * (kSpaceToMinus << signShift);
  return {word, negative & static_cast<unsigned>(units >= 1000)};
}

// "%2d" of a byte, padded with a space to four bytes, and its width: 2, or 3 from 100 up.
struct ByteText {
  std::uint32_t word;
  std::uint32_t width;
};

constexpr auto kByteTexts = [] {
  std::array<ByteText, 256> table{};
  for (unsigned value = 0; value < 256; ++value) {
    const char hundreds = value >= 100 ? static_cast<char>('0' + value / 100) : ' ';
    const char tens = value >= 10 ? static_cast<char>('0' + value / 10 % 10) : ' ';
    const char ones = static_cast<char>('0' + value % 10);
    const char text[4] = {value >= 100 ? hundreds : tens, value >= 100 ? tens : ones,
                          value >= 100 ? ones : ' ', ' '};
    table[value] = {static_cast<std::uint32_t>(wordOf({text, 4})), value >= 100 ? 3u : 2u};
  }
  return table;
}();

// The year, "1792" .. "2047": always four digits.
constexpr auto kYearTexts = [] {
  std::array<std::uint32_t, 256> table{};
  for (unsigned yearByte = 0; yearByte < 256; ++yearByte) {
    const unsigned year = kYearBase + yearByte;
    const char text[4] = {static_cast<char>('0' + year / 1000), static_cast<char>('0' + year / 100 % 10),
                          static_cast<char>('0' + year / 10 % 10), static_cast<char>('0' + year % 10)};
    table[yearByte] = static_cast<std::uint32_t>(wordOf({text, 4}));
  }
  return table;
}();

// "-" and the month's name, for every Month byte.
constexpr auto kMonthTexts = [] {
  std::array<std::uint32_t, 256> table{};
  for (unsigned month = 0; month < 256; ++month) {
    table[month] = static_cast<std::uint32_t>(wordOf("-") | wordOf(monthName(static_cast<std::uint8_t>(month))) << 8);
  }
  return table;
}();

char* putByte(char* p, std::uint8_t value) {
  const ByteText& text = kByteTexts[value];
  store(p, text.word);
  return p + text.width;
}

}  // namespace

std::string formatHeaderLine(const RecorderHeader& header) {
  char line[kHeaderLineSize + 1];
  int n = 0;
  for (std::size_t i = 0; i < kHeaderPrintedValues; ++i) {
    n += std::snprintf(line + n, sizeof line - n, i == 0 ? " %6d" : "  %6d", header.bytes[i]);
  }
  return std::string(line, n).append(kLineEnd);
}

namespace {

// Hour, minute, second and date: "  %2d:%2d:%2d  %4d-%s-%2d" and CR LF.
char* putClockAndDate(char* p, const std::uint8_t* raw) {
  store(p, static_cast<std::uint32_t>(wordOf("  ")));
  p = putByte(p + 2, raw[kHourOffset]);
  *p++ = ':';
  p = putByte(p, raw[kMinuteOffset]);
  *p++ = ':';
  p = putByte(p, raw[kSecondOffset]);
  store(p, static_cast<std::uint32_t>(wordOf("  ")));
  store(p + 2, kYearTexts[raw[kYearByteOffset]]);
  store(p + 6, kMonthTexts[raw[kMonthOffset]]);
  p[10] = '-';
  p = putByte(p + 11, raw[kDayOffset]);
  store(p, static_cast<std::uint32_t>(wordOf(kLineEnd)));
  return p + kLineEnd.size();
}

// The first sample has one leading space instead of two: drop the word's
// first column unless the field is wide. A space fills the column this frees,
// which is the next field's first column or the gap before a wide one.
char* putFirstSample(char* p, std::uint64_t word, unsigned wide) {
  store(p, wide != 0 ? word : word >> 8 | kSpaces << 56);
  return p + 7 + wide;
}

}  // namespace

namespace detail {

std::size_t formatRecordLinePortable(const std::uint8_t* raw, char* out) {
  const SampleField first = renderSample(raw[0], raw[1]);
  char* p = putFirstSample(out, first.word, first.wide);
  for (std::size_t i = 1; i < kChannelCount; ++i) {
    const SampleField field = renderSample(raw[2 * i], raw[2 * i + 1]);
    store(p, kSpaces);  // the wide field's first column
    store(p + field.wide, field.word);
    p += 8 + field.wide;
  }
  return static_cast<std::size_t>(putClockAndDate(p, raw) - out);
}

}  // namespace detail

#if defined(__SSE2__)

namespace {

// Eight samples at once, one per 16-bit lane: the same steps as renderSample,
// with the whole units split into digits and the leading zeros blanked by
// masks instead of a table.
struct SampleFields {
  __m128i fields[4];  // two 8-byte fields each, in lane order
  unsigned wideBits;  // bit 2k set when lane k's field is wide
};

inline __m128i splat(std::uint16_t value) { return _mm_set1_epi16(static_cast<short>(value)); }

// Lane k holds samples[k] as read from the file (high byte first in memory).
[[gnu::always_inline]] inline SampleFields renderSamples(__m128i stored) {
  const __m128i noValue = _mm_cmpeq_epi16(_mm_and_si128(stored, splat(0x00FF)), splat(kNoValueHighByte));
  __m128i tenths = _mm_or_si128(_mm_slli_epi16(stored, 8), _mm_srli_epi16(stored, 8));
  tenths = _mm_andnot_si128(noValue, tenths);
  const __m128i negative = _mm_srai_epi16(tenths, 15);
  const __m128i magnitude = _mm_sub_epi16(_mm_xor_si128(tenths, negative), negative);

  const __m128i ten = splat(10);
  // x * 52429 >> 19 is x / 10 below 43690; x * 6554 >> 16 is x / 10 below 16389.
  const __m128i units = _mm_srli_epi16(_mm_mulhi_epu16(magnitude, splat(52429)), 3);
  const __m128i tenth = _mm_sub_epi16(magnitude, _mm_mullo_epi16(units, ten));
  const __m128i tens = _mm_mulhi_epu16(units, splat(6554));
  const __m128i d0 = _mm_sub_epi16(units, _mm_mullo_epi16(tens, ten));
  const __m128i hundreds = _mm_mulhi_epu16(tens, splat(6554));
  const __m128i d1 = _mm_sub_epi16(tens, _mm_mullo_epi16(hundreds, ten));
  const __m128i d3 = _mm_mulhi_epu16(hundreds, splat(6554));
  const __m128i d2 = _mm_sub_epi16(hundreds, _mm_mullo_epi16(d3, ten));

  // Digit k is shown when units >= 10^k; the minus sign takes the first blank
  // column left of the digits, which is the field's second column when wide.
  const __m128i shows1 = _mm_cmpgt_epi16(units, splat(9));
  const __m128i shows2 = _mm_cmpgt_epi16(units, splat(99));
  const __m128i shows3 = _mm_cmpgt_epi16(units, splat(999));
  const __m128i sign1 = _mm_andnot_si128(shows1, negative);
  const __m128i sign2 = _mm_andnot_si128(shows2, _mm_and_si128(shows1, negative));
  const __m128i sign3 = _mm_andnot_si128(shows3, _mm_and_si128(shows2, negative));
  const __m128i wide = _mm_and_si128(shows3, negative);

  // A column is 0x20 | 0x10 for a digit shown | the digit, or | 0x0D for the
  // sign ('-' is 0x2D); a blank's digit is a leading zero. Each 16-bit word
  // holds two columns, the left one in its low byte.
  const __m128i columns01 = _mm_or_si128(splat(0x2020), _mm_and_si128(wide, splat(0x0D00)));
  const __m128i columns23 = _mm_or_si128(
      _mm_or_si128(_mm_or_si128(d3, _mm_slli_epi16(d2, 8)), splat(0x2020)),
      _mm_or_si128(_mm_or_si128(_mm_and_si128(shows3, splat(0x0010)), _mm_and_si128(shows2, splat(0x1000))),
                   _mm_or_si128(_mm_and_si128(sign3, splat(0x000D)), _mm_and_si128(sign2, splat(0x0D00)))));
  const __m128i columns45 = _mm_or_si128(
      _mm_or_si128(_mm_or_si128(d1, _mm_slli_epi16(d0, 8)), splat(0x3020)),
      _mm_or_si128(_mm_and_si128(shows1, splat(0x0010)), _mm_and_si128(sign1, splat(0x000D))));
  const __m128i columns67 = _mm_or_si128(_mm_slli_epi16(tenth, 8), splat(0x302E));

  const __m128i left03 = _mm_unpacklo_epi16(columns01, columns23);
  const __m128i left47 = _mm_unpackhi_epi16(columns01, columns23);
  const __m128i right03 = _mm_unpacklo_epi16(columns45, columns67);
  const __m128i right47 = _mm_unpackhi_epi16(columns45, columns67);
  return {{_mm_unpacklo_epi32(left03, right03), _mm_unpackhi_epi32(left03, right03),
           _mm_unpacklo_epi32(left47, right47), _mm_unpackhi_epi32(left47, right47)},
          static_cast<unsigned>(_mm_movemask_epi8(wide))};
}

// Stores the field of lane `lane` after p, one column further when wide
// (over the space already there), and returns the end of the field.
inline char* putSample(char* p, const SampleFields& samples, int lane) {
  p += samples.wideBits >> (2 * lane) & 1;
  const __m128i pair = samples.fields[lane / 2];
  if (lane % 2 == 0) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), pair);
  } else {
    // (_mm_storeh_pd would be the same instruction, but some compilers
    // implement it as a store of a double, which must be aligned.)
    _mm_storeh_pi(reinterpret_cast<__m64*>(p), _mm_castsi128_ps(pair));
  }
  return p + 8;
}

// One line from the rendered samples 0..7 (lanes 0..7 of first8) and 8..9
// (lanes last2Lane and last2Lane + 1 of last2). Returns the line's end.
inline char* putLine(char* out, const std::uint8_t* raw, const SampleFields& first8,
                     const SampleFields& last2, int last2Lane) {
  // Columns a wide field leaves between fields are spaces.
  const __m128i spaces = _mm_set1_epi8(' ');
  for (std::size_t at = 0; at < 96; at += 16) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), spaces);
  }
  char* p = putFirstSample(out, static_cast<std::uint64_t>(_mm_cvtsi128_si64(first8.fields[0])),
                           first8.wideBits & 1);
#pragma GCC unroll 8
  for (int lane = 1; lane < 8; ++lane) p = putSample(p, first8, lane);
  p = putSample(p, last2, last2Lane);
  p = putSample(p, last2, last2Lane + 1);
  p = putClockAndDate(p, raw);
  assert(static_cast<std::size_t>(p - out) <= kMaxRecordLineSize);
  return p;
}

__m128i loadFirstEightSamples(const std::uint8_t* raw) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(raw));
}

// Samples 8 and 9 of a record, as one 32-bit lane.
__m128i loadLastTwoSamples(const std::uint8_t* raw) {
  std::int32_t lastTwo;
  std::memcpy(&lastTwo, raw + 2 * 8, sizeof lastTwo);
  return _mm_cvtsi32_si128(lastTwo);
}

}  // namespace

std::size_t formatRecordLine(const std::uint8_t* raw, char* out) {
  const SampleFields first8 = renderSamples(loadFirstEightSamples(raw));
  const SampleFields last2 = renderSamples(loadLastTwoSamples(raw));
  return static_cast<std::size_t>(putLine(out, raw, first8, last2, 0) - out);
}

char* formatRecordLines(const std::uint8_t* records, std::size_t count, char* out) {
  // Four records have forty samples: four vectors of each record's first
  // eight, and one of all four records' last two.
  constexpr std::size_t kGroup = 4;
  std::size_t i = 0;
  for (; i + kGroup <= count; i += kGroup) {
    const std::uint8_t* raw = records + i * kRecordSize;
    const __m128i lastTwos = _mm_unpacklo_epi64(
        _mm_unpacklo_epi32(loadLastTwoSamples(raw), loadLastTwoSamples(raw + kRecordSize)),
        _mm_unpacklo_epi32(loadLastTwoSamples(raw + 2 * kRecordSize),
                           loadLastTwoSamples(raw + 3 * kRecordSize)));
    const SampleFields last2 = renderSamples(lastTwos);
#pragma GCC unroll 4
    for (std::size_t r = 0; r < kGroup; ++r) {
      const std::uint8_t* record = raw + r * kRecordSize;
      const SampleFields first8 = renderSamples(loadFirstEightSamples(record));
      out = putLine(out, record, first8, last2, static_cast<int>(2 * r));
    }
  }
  for (; i < count; ++i) out += formatRecordLine(records + i * kRecordSize, out);
  return out;
}

#else

std::size_t formatRecordLine(const std::uint8_t* raw, char* out) {
  return detail::formatRecordLinePortable(raw, out);
}

char* formatRecordLines(const std::uint8_t* records, std::size_t count, char* out) {
  for (std::size_t i = 0; i < count; ++i) out += formatRecordLine(records + i * kRecordSize, out);
  return out;
}

#endif

}  // namespace recorder
