// A sample's field in the converted text, "  %6.1f" of its value, computed with
// integer arithmetic and held as one 64-bit word: eight samples at once in
// vector registers where the processor has them.
//
// A field is eight characters, or nine when wide (-1000.0 and below, where the
// sign needs a seventh column). The word holds the field's last eight
// characters in memory order; its first character is always a space.
//
// Formatting is most of a conversion's work. Computing the fields and storing
// them straight from the registers costs less than looking them up in a table
// of all 65,536 rendered samples: that is 1 MiB, quick while the samples of
// real data cluster, but with samples spread over all values most of its
// lookups miss the caches. The table used here (whole units as text,
// digits.h) is 13 KiB.
#ifndef FORMATS_SIMD_SAMPLE_FIELD_H_
#define FORMATS_SIMD_SAMPLE_FIELD_H_

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "formats/digits.h"
#include "formats/simd/features.h"
#include "recorder/layout.h"

#if RECORDER_X86_64_VECTORS
#include <emmintrin.h>
#endif

namespace formats {

static_assert(std::endian::native == std::endian::little,
              "fields are assembled in words whose low byte comes first in memory");

// The word whose bytes in memory are text (at most eight characters).
constexpr std::uint64_t wordOf(std::string_view text) {
  std::uint64_t word = 0;
  for (std::size_t i = text.size(); i-- > 0;)
    word = word << 8 | static_cast<unsigned char>(text[i]);
  return word;
}

inline void storeWord(char* p, std::uint64_t word) { std::memcpy(p, &word, sizeof word); }

inline constexpr std::uint64_t kEightSpaces = wordOf("        ");

struct SampleField {
  std::uint64_t word;
  unsigned wide;  // 0 or 1
};

// One sample, from its stored high and low byte. Branch-free: the signs and
// magnitudes of real data are as unpredictable as random bits, and a
// mispredicted branch costs more than the whole field.
inline SampleField renderSample(std::uint8_t high, std::uint8_t low) {
  constexpr std::uint64_t kDigitBitsOfWholeUnits = 0x0000'1010'1010'0000;  // 0x10: digit, not space
  constexpr std::uint64_t kSpaceToMinus = '-' - ' ';
  const auto bits = static_cast<std::int32_t>(static_cast<std::int16_t>(high << 8 | low));
  const std::int32_t tenths = bits & -static_cast<std::int32_t>(high != recorder::kNoValueHighByte);
  const std::int32_t signMask = tenths >> 31;  // all ones when negative
  const auto negative = static_cast<unsigned>(signMask & 1);
  const auto magnitude = static_cast<unsigned>((tenths ^ signMask) - signMask);
  const unsigned units = kTenthsDivision.of(magnitude);
  const unsigned tenth = magnitude - units * 10;
  std::uint64_t word = (kEightSpaces & 0xFFFF) | std::uint64_t{kWholeUnitTexts[units]} << 16 |
                       std::uint64_t{'.'} << 48 | std::uint64_t{'0' + tenth} << 56;
  // The minus sign takes the column just before the first digit. The top bit
  // (the tenth's digit) is always set, which spares the zero check.
  const int signShift = std::countr_zero((word & kDigitBitsOfWholeUnits) | 1ull << 63) - 12;
  word += std::uint64_t{negative} * (kSpaceToMinus << signShift);
  return {word, negative & static_cast<unsigned>(units >= 1000)};
}

#if RECORDER_X86_64_VECTORS

// Eight samples, one per 16-bit lane: the steps of renderSample, with the
// whole units split into digits and leading zeros blanked by masks instead of
// a table.
struct SampleFields {
  __m128i fields[4];   // the words of lanes 2k and 2k + 1
  unsigned wideLanes;  // bit k set when lane k's field is wide
};

inline __m128i splat16(std::uint16_t value) { return _mm_set1_epi16(static_cast<short>(value)); }

// REQUIRES: lane k holds a sample as stored (its high byte first in memory).
[[gnu::always_inline]] inline SampleFields renderSamples(__m128i stored) {
  const __m128i noValue =
      _mm_cmpeq_epi16(_mm_and_si128(stored, splat16(0x00FF)), splat16(recorder::kNoValueHighByte));
  __m128i tenths = _mm_or_si128(_mm_slli_epi16(stored, 8), _mm_srli_epi16(stored, 8));
  tenths = _mm_andnot_si128(noValue, tenths);
  const __m128i negative = _mm_srai_epi16(tenths, 15);
  const __m128i magnitude = _mm_sub_epi16(_mm_xor_si128(tenths, negative), negative);

  const __m128i ten = splat16(10);
  const __m128i units = _mm_srli_epi16(
      _mm_mulhi_epu16(magnitude, splat16(kTenthsDivision.multiplier)), kTenthsDivision.shift - 16);
  const __m128i tenth = _mm_sub_epi16(magnitude, _mm_mullo_epi16(units, ten));
  const __m128i byTen = splat16(kDigitDivision.multiplier);
  const __m128i tens = _mm_mulhi_epu16(units, byTen);
  const __m128i d0 = _mm_sub_epi16(units, _mm_mullo_epi16(tens, ten));
  const __m128i hundreds = _mm_mulhi_epu16(tens, byTen);
  const __m128i d1 = _mm_sub_epi16(tens, _mm_mullo_epi16(hundreds, ten));
  const __m128i d3 = _mm_mulhi_epu16(hundreds, byTen);
  const __m128i d2 = _mm_sub_epi16(hundreds, _mm_mullo_epi16(d3, ten));

  // Digit k is shown when units >= 10^k; the minus sign takes the first blank
  // column left of the digits, which is the word's second column when wide.
  const __m128i shows1 = _mm_cmpgt_epi16(units, splat16(9));
  const __m128i shows2 = _mm_cmpgt_epi16(units, splat16(99));
  const __m128i shows3 = _mm_cmpgt_epi16(units, splat16(999));
  const __m128i sign1 = _mm_andnot_si128(shows1, negative);
  const __m128i sign2 = _mm_andnot_si128(shows2, _mm_and_si128(shows1, negative));
  const __m128i sign3 = _mm_andnot_si128(shows3, _mm_and_si128(shows2, negative));
  const __m128i wide = _mm_and_si128(shows3, negative);

  // A column is 0x20, | 0x10 and the digit for a digit shown (a blank's digit
  // is a leading zero), | 0x0D for the sign ('-' is 0x2D). Each 16-bit word
  // holds two columns, the left one in its low byte.
  const __m128i columns01 = _mm_or_si128(splat16(0x2020), _mm_and_si128(wide, splat16(0x0D00)));
  const __m128i columns23 =
      _mm_or_si128(_mm_or_si128(_mm_or_si128(d3, _mm_slli_epi16(d2, 8)), splat16(0x2020)),
                   _mm_or_si128(_mm_or_si128(_mm_and_si128(shows3, splat16(0x0010)),
                                             _mm_and_si128(shows2, splat16(0x1000))),
                                _mm_or_si128(_mm_and_si128(sign3, splat16(0x000D)),
                                             _mm_and_si128(sign2, splat16(0x0D00)))));
  const __m128i columns45 = _mm_or_si128(
      _mm_or_si128(_mm_or_si128(d1, _mm_slli_epi16(d0, 8)), splat16(0x3020)),
      _mm_or_si128(_mm_and_si128(shows1, splat16(0x0010)), _mm_and_si128(sign1, splat16(0x000D))));
  const __m128i columns67 = _mm_or_si128(_mm_slli_epi16(tenth, 8), splat16(0x302E));

  const __m128i left03 = _mm_unpacklo_epi16(columns01, columns23);
  const __m128i left47 = _mm_unpackhi_epi16(columns01, columns23);
  const __m128i right03 = _mm_unpacklo_epi16(columns45, columns67);
  const __m128i right47 = _mm_unpackhi_epi16(columns45, columns67);
  return {{_mm_unpacklo_epi32(left03, right03), _mm_unpackhi_epi32(left03, right03),
           _mm_unpacklo_epi32(left47, right47), _mm_unpackhi_epi32(left47, right47)},
          static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(wide, _mm_setzero_si128())))};
}

inline __m128i loadFirstEightSamples(const std::uint8_t* raw) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(raw));
}

// Samples 8 and 9 of a record, in the low 32 bits.
inline __m128i loadLastTwoSamples(const std::uint8_t* raw) {
  std::int32_t lastTwo;
  std::memcpy(&lastTwo, raw + 2 * 8, sizeof lastTwo);
  return _mm_cvtsi32_si128(lastTwo);
}

// Four records have forty samples: five vectors of eight, each record's first
// eight and all four records' last two.
inline constexpr std::size_t kRecordsPerSampleGroup = 4;

// The last two samples of four consecutive records, in record order.
inline __m128i loadLastTwoSamplesOfFour(const std::uint8_t* raw) {
  return _mm_unpacklo_epi64(
      _mm_unpacklo_epi32(loadLastTwoSamples(raw), loadLastTwoSamples(raw + recorder::kRecordSize)),
      _mm_unpacklo_epi32(loadLastTwoSamples(raw + 2 * recorder::kRecordSize),
                         loadLastTwoSamples(raw + 3 * recorder::kRecordSize)));
}

#endif  // RECORDER_X86_64_VECTORS

}  // namespace formats

#endif  // FORMATS_SIMD_SAMPLE_FIELD_H_
