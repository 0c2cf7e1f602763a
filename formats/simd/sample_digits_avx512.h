// The samples of three records at a time in the 32 16-bit lanes of one
// AVX-512 register, split into decimal digits, and the byte permutes that
// gather a line's columns from such lanes: the parts of the text's AVX-512
// formatter that do not depend on the text's layout. Used only where the
// processor has AVX-512 VBMI2 (checked at run time: avx512MissingHere()); the
// rest of the program needs none of it. Built where RECORDER_AVX512_FORMATTERS
// is set (simd_features.h).
#ifndef FORMATS_SIMD_SAMPLE_DIGITS_AVX512_H_
#define FORMATS_SIMD_SAMPLE_DIGITS_AVX512_H_

#include "formats/digits.h"
#include "formats/simd/features.h"
#include "formats/simd/sample_field.h"

#if RECORDER_AVX512_FORMATTERS

#include <immintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace formats::avx512 {

inline constexpr std::size_t kRecordsPerGroup = 3;
inline constexpr unsigned kGroupLanes = kRecordsPerGroup * recorder::kChannelCount;  // 30 of 32

using ByteIndexes = std::array<std::uint8_t, 64>;

inline constexpr __mmask64 kAllBytes = ~__mmask64{0};

RECORDER_AVX512_INLINE __m512i splat16(std::uint16_t value) {
  return _mm512_set1_epi16(static_cast<short>(value));
}

RECORDER_AVX512_INLINE __m512i loadIndexes(const ByteIndexes& indexes) {
  return _mm512_loadu_si512(indexes.data());
}

// The bytes of `records` (1..3) consecutive records: the first 64 and the
// rest; bytes past the records are zero and never read.
struct GroupBytes {
  __m512i first;
  __m512i second;
};

RECORDER_AVX512_INLINE GroupBytes loadGroup(const std::uint8_t* raw, std::size_t records) {
  const std::size_t bytes = records * recorder::kRecordSize;
  const __mmask64 firstBytes = bytes >= 64 ? kAllBytes : (__mmask64{1} << bytes) - 1;
  return {_mm512_maskz_loadu_epi8(firstBytes, raw),
          bytes > 64 ? _mm512_maskz_loadu_epi8((__mmask64{1} << (bytes - 64)) - 1, raw + 64)
                     : _mm512_setzero_si512()};
}

// Lane 10r + k: sample k of record r as a little-endian 16-bit value (the
// stored samples are big-endian).
inline constexpr ByteIndexes kSampleGather = [] {
  ByteIndexes indexes{};
  for (unsigned lane = 0; lane < kGroupLanes; ++lane) {
    const unsigned at =
        lane / recorder::kChannelCount * recorder::kRecordSize + lane % recorder::kChannelCount * 2;
    indexes[2 * lane] = static_cast<std::uint8_t>(at + 1);
    indexes[2 * lane + 1] = static_cast<std::uint8_t>(at);
  }
  return indexes;
}();

// The decimal digits of values below 10,000, each in its lane.
struct DecimalDigits {
  __m512i thousands, hundreds, tens, ones;
};

RECORDER_AVX512_INLINE DecimalDigits decimalDigits(__m512i values) {
  const __m512i ten = splat16(10);
  const __m512i byTen = splat16(kDigitDivision.multiplier);
  const __m512i tens = _mm512_mulhi_epu16(values, byTen);
  const __m512i hundreds = _mm512_mulhi_epu16(tens, byTen);
  const __m512i thousands = _mm512_mulhi_epu16(hundreds, byTen);
  return {thousands, _mm512_sub_epi16(hundreds, _mm512_mullo_epi16(thousands, ten)),
          _mm512_sub_epi16(tens, _mm512_mullo_epi16(hundreds, ten)),
          _mm512_sub_epi16(values, _mm512_mullo_epi16(tens, ten))};
}

// Two digits a lane as text, the left one in the low byte: a digit whose
// lane's bit is set in its mask as '0' + digit, any other as blank (the
// digits not shown are leading zeros, so 0).
RECORDER_AVX512_INLINE __m512i digitPair(__m512i left, __mmask32 showsLeft, __m512i right,
                                         __mmask32 showsRight, char blank) {
  const auto b = static_cast<std::uint16_t>(static_cast<unsigned char>(blank));
  const auto shown = static_cast<std::uint16_t>('0' - b);
  __m512i pair = _mm512_or_si512(_mm512_or_si512(left, _mm512_slli_epi16(right, 8)),
                                 splat16(static_cast<std::uint16_t>(b | b << 8)));
  pair = _mm512_mask_add_epi16(pair, showsLeft, pair, splat16(shown));
  return _mm512_mask_add_epi16(pair, showsRight, pair,
                               splat16(static_cast<std::uint16_t>(shown << 8)));
}

// A sample's magnitude in tenths as digits (thousands, hundreds, tens and ones
// of its whole units, then the tenth), each in its lane; a lane's bit in a
// mask.
struct SampleDigits {
  DecimalDigits whole;  // of the whole units
  __m512i tenth;
  __mmask32 negative;  // below zero (a sample without value is 0.0)
  __mmask32 noValue;
  __mmask32 shows[4];  // shows[k]: whole units of 10^k or more (shows[0]: all)
};

// The digits of lanes 0..29, as renderSamples computes them.
RECORDER_AVX512_INLINE SampleDigits sampleDigits(const GroupBytes& group) {
  const __m512i stored =
      _mm512_permutex2var_epi8(group.first, loadIndexes(kSampleGather), group.second);
  SampleDigits digits;
  // Lanes 30 and 31 hold whatever; they count as zero.
  constexpr __mmask32 kGroupLaneBits = (__mmask32{1} << kGroupLanes) - 1;
  digits.noValue =
      _mm512_cmpeq_epi16_mask(_mm512_srli_epi16(stored, 8), splat16(recorder::kNoValueHighByte));
  const __m512i tenths = _mm512_maskz_mov_epi16(kGroupLaneBits & ~digits.noValue, stored);
  digits.noValue &= kGroupLaneBits;
  digits.negative = _mm512_movepi16_mask(tenths);
  const __m512i magnitude = _mm512_abs_epi16(tenths);  // -32768 gives 32768, unsigned

  const __m512i units =
      _mm512_srli_epi16(_mm512_mulhi_epu16(magnitude, splat16(kTenthsDivision.multiplier)),
                        kTenthsDivision.shift - 16);
  digits.tenth = _mm512_sub_epi16(magnitude, _mm512_mullo_epi16(units, splat16(10)));
  digits.whole = decimalDigits(units);
  digits.shows[0] = ~__mmask32{0};
  digits.shows[1] = _mm512_cmpgt_epu16_mask(units, splat16(9));
  digits.shows[2] = _mm512_cmpgt_epu16_mask(units, splat16(99));
  digits.shows[3] = _mm512_cmpgt_epu16_mask(units, splat16(999));
  return digits;
}

// Half of a line or row: where each of its 64 bytes comes from, given four
// registers of 16-bit lanes that each hold two of a field's eight columns
// (columns 0..3 from the pair (0, 1), 4..7 from (2, 3)).
struct HalfGather {
  ByteIndexes fromLeftPair{};
  ByteIndexes fromRightPair{};
  std::uint64_t rightPairBytes = 0;
};

// The index of column c (0..7) of lane in its pair of registers: columns
// 0, 1 in the first register of the pair, 2, 3 in the second, and the same
// for 4..7 in the right pair. Also the index of a digit of a digitPair pair
// (thousands, hundreds, tens, ones as columns 0..3).
constexpr std::uint8_t columnIndex(unsigned lane, unsigned column) {
  return static_cast<std::uint8_t>((column % 4 >= 2 ? 64 : 0) + 2 * lane + column % 2);
}

constexpr void setColumn(HalfGather& half, unsigned at, unsigned lane, unsigned column) {
  if (column >= 4) {
    half.fromRightPair[at] = columnIndex(lane, column);
    half.rightPairBytes |= std::uint64_t{1} << at;
  } else {
    half.fromLeftPair[at] = columnIndex(lane, column);
  }
}

RECORDER_AVX512_INLINE __m512i gatherColumns(const __m512i (&columns)[4], const HalfGather& half) {
  const __m512i left =
      _mm512_permutex2var_epi8(columns[0], loadIndexes(half.fromLeftPair), columns[1]);
  const __m512i right =
      _mm512_permutex2var_epi8(columns[2], loadIndexes(half.fromRightPair), columns[3]);
  return _mm512_mask_blend_epi8(half.rightPairBytes, left, right);
}

// Half of a line whose bytes come from the rendered samples (columns, as in
// HalfGather) or from a pair of registers holding its other text.
struct HalfLineGather {
  HalfGather samples;
  ByteIndexes fromOther{};
  std::uint64_t otherBytes = 0;
};

RECORDER_AVX512_INLINE __m512i gatherLine(const __m512i (&columns)[4], const __m512i (&other)[2],
                                          const HalfLineGather& half, std::uint64_t otherBytes) {
  const __m512i fromOther =
      _mm512_permutex2var_epi8(other[0], loadIndexes(half.fromOther), other[1]);
  return _mm512_mask_blend_epi8(otherBytes, gatherColumns(columns, half.samples), fromOther);
}

}  // namespace formats::avx512

#endif  // RECORDER_AVX512_FORMATTERS

#endif  // FORMATS_SIMD_SAMPLE_DIGITS_AVX512_H_
