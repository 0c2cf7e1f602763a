// The AVX-512 formatter: three records in one register (their thirty samples
// in 32 lanes, their clock and date fields in another), rendered with the
// steps of renderSamples, then each line gathered from the rendered digits by
// byte permutes (VBMI). A line with a wide field is gathered in its widest
// form, every field at its widest, and the columns it does not use are
// squeezed out (VBMI2 compress), so wide fields cost hardly more than typical
// ones. It does about half the SSE2 path's work (bench/README.md), and
// formatting is most of a conversion's work.
#include "formats/simd/features.h"

#if RECORDER_AVX512_FORMATTERS

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "formats/simd/sample_digits_avx512.h"
#include "formats/text_format.h"
#include "formats/text_line.h"
#include "recorder/layout.h"

namespace formats::text_line {
namespace {

using avx512::ByteIndexes;
using avx512::HalfGather;
using avx512::kAllBytes;
using avx512::kRecordsPerGroup;
using avx512::loadIndexes;
using avx512::splat16;

// A lane past the group's samples whose first two columns are blank: the
// line's blank columns are gathered from it like any other.
constexpr unsigned kSpaceLane = 30;

constexpr std::uint64_t bitsAt(std::initializer_list<unsigned> positions) {
  std::uint64_t bits = 0;
  for (unsigned position : positions) bits |= std::uint64_t{1} << position;
  return bits;
}

// The clock register: lane 5r + f holds field f of record r (hour, minute,
// second, day, year), lane 16 + r record r's month.
enum ClockField : unsigned { kHour, kMinute, kSecond, kDay, kYear, kClockFields };
constexpr unsigned kMonthLane = 16;
constexpr unsigned clockLane(unsigned record, ClockField field) {
  return record * kClockFields + field;
}
constexpr std::size_t kClockOffsets[kClockFields] = {recorder::kHourOffset, recorder::kMinuteOffset,
                                                     recorder::kSecondOffset, recorder::kDayOffset,
                                                     recorder::kYearByteOffset};

constexpr ByteIndexes kClockGather = [] {
  ByteIndexes indexes{};
  for (unsigned r = 0; r < kRecordsPerGroup; ++r) {
    for (unsigned f = 0; f < kClockFields; ++f) {
      indexes[2 * clockLane(r, ClockField(f))] =
          static_cast<std::uint8_t>(r * recorder::kRecordSize + kClockOffsets[f]);
    }
    indexes[2 * (kMonthLane + r)] =
        static_cast<std::uint8_t>(r * recorder::kRecordSize + recorder::kMonthOffset);
  }
  return indexes;
}();
// The low bytes of the lanes gathered; every other byte is zero.
constexpr std::uint64_t kClockGatheredBytes = [] {
  std::uint64_t bits = 0;
  for (unsigned r = 0; r < kRecordsPerGroup; ++r) {
    for (unsigned f = 0; f < kClockFields; ++f)
      bits |= std::uint64_t{1} << 2 * clockLane(r, ClockField(f));
    bits |= std::uint64_t{1} << 2 * (kMonthLane + r);
  }
  return bits;
}();

// The clock's text comes from a pair of registers: lane k holds the
// thousands and hundreds columns of clock lane k in the first, its tens and
// ones in the second. Lanes past the clock's carry the month names and the
// clock's punctuation in the first register.
constexpr unsigned kMonthNameSize = 3;  // every name in MonthNames, and "???"
static_assert(recorder::monthName(recorder::kMonthCount + 1).size() == kMonthNameSize &&
              std::all_of(recorder::MonthNames.begin(), recorder::MonthNames.end(),
                          [](std::string_view name) { return name.size() == kMonthNameSize; }));
constexpr unsigned kMonthNameBytes = 40;  // record r's name at 40 + kMonthNameSize * r
constexpr unsigned kPunctuationBytes = 56;
constexpr std::string_view kPunctuation = " :-\r\n";
constexpr std::uint64_t kExtraBytes =
    ((std::uint64_t{1} << (kRecordsPerGroup * kMonthNameSize)) - 1) << kMonthNameBytes |
    ((std::uint64_t{1} << kPunctuation.size()) - 1) << kPunctuationBytes;
constexpr unsigned kZeroLane = 31;  // never gathered: zero

// The month names, then the punctuation, indexed by
// month * kMonthNameSize + column.
constexpr ByteIndexes kNameTable = [] {
  ByteIndexes table{};
  unsigned at = 0;
  for (unsigned month = 0; month <= recorder::kMonthCount + 1; ++month) {
    for (char c : recorder::monthName(static_cast<std::uint8_t>(month)))
      table[at++] = static_cast<std::uint8_t>(c);
  }
  for (char c : kPunctuation) table[at++] = static_cast<std::uint8_t>(c);
  return table;
}();
constexpr unsigned kPunctuationInTable = kMonthNameSize * (recorder::kMonthCount + 2);

// Which lane of the month values (month * kMonthNameSize) each extra byte starts from,
// and what it adds: the column of the name, or the punctuation's place.
constexpr ByteIndexes kExtraPlacement = [] {
  ByteIndexes indexes{};
  for (unsigned r = 0; r < kRecordsPerGroup; ++r) {
    for (unsigned c = 0; c < kMonthNameSize; ++c) {
      indexes[kMonthNameBytes + kMonthNameSize * r + c] =
          static_cast<std::uint8_t>(2 * (kMonthLane + r));
    }
  }
  for (unsigned k = 0; k < kPunctuation.size(); ++k) indexes[kPunctuationBytes + k] = 2 * kZeroLane;
  return indexes;
}();
constexpr ByteIndexes kExtraOffsets = [] {
  ByteIndexes offsets{};
  for (unsigned r = 0; r < kRecordsPerGroup; ++r) {
    for (unsigned c = 0; c < kMonthNameSize; ++c) {
      offsets[kMonthNameBytes + kMonthNameSize * r + c] = static_cast<std::uint8_t>(c);
    }
  }
  for (unsigned k = 0; k < kPunctuation.size(); ++k)
    offsets[kPunctuationBytes + k] = static_cast<std::uint8_t>(kPunctuationInTable + k);
  return offsets;
}();

// The rendered group: columns[p] holds, in lane k, columns 2p and 2p + 1 of
// sample k's 8-column word; clock[0] and clock[1] the clock's text.
struct RenderedGroup {
  __m512i columns[4];
  __m512i clock[2];
  std::uint32_t wideLanes;      // bit k set when sample lane k's field is wide
  std::uint32_t hundredsLanes;  // bit k set when clock lane k is 100 or more
};

// Where the byte of a clock column comes from in the pair (clock[0], clock[1]).
enum class ClockColumn : unsigned { kThousands, kHundreds, kTens, kOnes };
constexpr std::uint8_t clockByte(unsigned record, ClockField field, ClockColumn column) {
  return avx512::columnIndex(clockLane(record, field), static_cast<unsigned>(column));
}
constexpr std::uint8_t punctuationByte(char c) {
  return static_cast<std::uint8_t>(kPunctuationBytes + kPunctuation.find(c));
}

// The widest form, in which a line with a wide field is gathered: every
// sample field after a blank column, every "%2d" clock field in three
// columns. The columns the line does not use are squeezed out (see
// kWideKeepsLow).
constexpr unsigned kWidestFieldSize = 1 + kSampleFieldSize;  // the blank column, then the field
constexpr unsigned kWidestSamplesSize = recorder::kChannelCount * kWidestFieldSize;
constexpr unsigned kWidestClockSize = kTypicalClockAndDateSize + kWideningClockFields;
constexpr unsigned kWidestLineSize = kWidestSamplesSize + kWidestClockSize;  // 119

// "  hh:mm:ss  yyyy-Mon-dd\r\n" of record r: in the widest form every
// "%2d" field has three columns, in the typical form two.
constexpr std::array<std::uint8_t, kWidestClockSize> clockGather(unsigned r, bool widest,
                                                                 std::size_t& size) {
  std::array<std::uint8_t, kWidestClockSize> bytes{};
  size = 0;
  const auto put = [&](std::uint8_t byte) { bytes[size++] = byte; };
  const auto twoDigits = [&](ClockField field) {
    if (widest) put(clockByte(r, field, ClockColumn::kHundreds));
    put(clockByte(r, field, ClockColumn::kTens));
    put(clockByte(r, field, ClockColumn::kOnes));
  };
  put(punctuationByte(' '));
  put(punctuationByte(' '));
  twoDigits(kHour);
  put(punctuationByte(':'));
  twoDigits(kMinute);
  put(punctuationByte(':'));
  twoDigits(kSecond);
  put(punctuationByte(' '));
  put(punctuationByte(' '));
  for (ClockColumn column :
       {ClockColumn::kThousands, ClockColumn::kHundreds, ClockColumn::kTens, ClockColumn::kOnes}) {
    put(clockByte(r, kYear, column));
  }
  put(punctuationByte('-'));
  for (unsigned c = 0; c < kMonthNameSize; ++c) {
    put(static_cast<std::uint8_t>(kMonthNameBytes + kMonthNameSize * r + c));
  }
  put(punctuationByte('-'));
  twoDigits(kDay);
  put(punctuationByte('\r'));
  put(punctuationByte('\n'));
  return bytes;
}

using avx512::HalfLineGather;

// The line of record r of a group in two halves: the typical line (the first
// field without its first column, nine of eight columns, the clock;
// kTypicalRecordLineSize bytes) or the widest form.
constexpr std::array<HalfLineGather, 2> lineGather(unsigned record, bool widest) {
  std::array<HalfLineGather, 2> halves{};
  const unsigned sampleBytes = widest ? kWidestSamplesSize : kTypicalSamplesSize;
  std::size_t clockSize = 0;
  const auto clock = clockGather(record, widest, clockSize);
  for (unsigned at = 0; at < 128; ++at) {
    HalfLineGather& half = halves[at / 64];
    const std::uint64_t bit = std::uint64_t{1} << (at % 64);
    if (at >= sampleBytes) {
      half.otherBytes |= bit;
      const unsigned k = at - sampleBytes;
      half.fromOther[at % 64] = k < clockSize ? clock[k] : punctuationByte(' ');
      continue;
    }
    unsigned field = 0;
    int column = -1;  // the blank column
    if (widest) {
      field = at / kWidestFieldSize;
      column = static_cast<int>(at % kWidestFieldSize) - 1;
    } else {
      // The first field lacks its word's first column.
      constexpr unsigned kFirst = kFirstSampleFieldSize;
      constexpr unsigned kLacking = kSampleFieldSize - kFirstSampleFieldSize;
      field = at < kFirst ? 0 : 1 + (at - kFirst) / kSampleFieldSize;
      column = static_cast<int>(at < kFirst ? at + kLacking : (at - kFirst) % kSampleFieldSize);
    }
    const unsigned lane = column < 0 ? kSpaceLane : record * recorder::kChannelCount + field;
    avx512::setColumn(half.samples, at % 64, lane, column < 0 ? 0 : static_cast<unsigned>(column));
  }
  return halves;
}

template <bool widest>
constexpr auto kLineGathers = [] {
  std::array<std::array<HalfLineGather, 2>, kRecordsPerGroup> gathers{};
  for (unsigned r = 0; r < kRecordsPerGroup; ++r) gathers[r] = lineGather(r, widest);
  return gathers;
}();

// In the widest form, the columns a line keeps: all but each field's blank
// column, which only a wide field keeps (the first field keeps its first
// column only when wide: it has one leading space), and all but the hundreds
// of each "%2d" clock field, kept from 100 up.
constexpr auto kWideOnlyColumns = [] {  // field by field
  std::array<unsigned, recorder::kChannelCount> columns{};
  for (unsigned field = 0; field < recorder::kChannelCount; ++field) {
    columns[field] = field == 0 ? 1 : field * kWidestFieldSize;
  }
  return columns;
}();
constexpr auto kHundredsColumns = [] {  // hour, minute, second and day: their lanes' order
  std::array<unsigned, kWideningClockFields> columns{};
  std::size_t size = 0;
  const auto clock = clockGather(0, true, size);
  const ClockField widening[kWideningClockFields] = {kHour, kMinute, kSecond, kDay};
  for (unsigned i = 0; i < kWideningClockFields; ++i) {
    for (unsigned k = 0; k < size; ++k) {
      if (clock[k] == clockByte(0, widening[i], ClockColumn::kHundreds)) {
        columns[i] = kWidestSamplesSize + k;
      }
    }
  }
  return columns;
}();
template <std::size_t n>
constexpr bool ascending(const std::array<unsigned, n>& columns) {
  for (std::size_t i = 1; i < n; ++i) {
    if (columns[i] <= columns[i - 1]) return false;
  }
  return true;
}
static_assert(ascending(kWideOnlyColumns) && ascending(kHundredsColumns),
              "_pdep_u64 gives a mask's bits to the fields in the order of the columns");
// The columns' bits in the half (0 or 1) of the line they are in.
template <std::size_t n>
constexpr std::uint64_t columnBits(unsigned half, const std::array<unsigned, n>& columns) {
  std::uint64_t bits = 0;
  for (const unsigned column : columns) {
    if (column / 64 == half) bits |= std::uint64_t{1} << (column % 64);
  }
  return bits;
}
constexpr std::uint64_t kWideKeepsLow = columnBits(0, kWideOnlyColumns);
constexpr std::uint64_t kWideKeepsHigh = columnBits(1, kWideOnlyColumns);
constexpr unsigned kFieldsInFirstHalf = std::popcount(kWideKeepsLow);
constexpr std::uint64_t kHundredsKept = columnBits(1, kHundredsColumns);
static_assert(columnBits(0, kHundredsColumns) == 0, "the clock is in the second half");
// Column 0, the first field's blank column, is never kept.
constexpr std::uint64_t kAlwaysKeptLow = ~(kWideKeepsLow | bitsAt({0}));
constexpr std::uint64_t kAlwaysKeptHigh =
    ((std::uint64_t{1} << (kWidestLineSize - 64)) - 1) & ~(kWideKeepsHigh | kHundredsKept);

// The clock and date of the group's records: the text of every field in the
// pair of registers described at kMonthNameBytes.
RECORDER_AVX512_INLINE void renderClocks(__m512i first, __m512i second, RenderedGroup& group) {
  const __m512i fields =
      _mm512_maskz_permutex2var_epi8(kClockGatheredBytes, first, loadIndexes(kClockGather), second);
  const __m512i value = _mm512_mask_add_epi16(
      fields, bitsAt({clockLane(0, kYear), clockLane(1, kYear), clockLane(2, kYear)}), fields,
      splat16(recorder::kYearBase));
  const avx512::DecimalDigits digits = avx512::decimalDigits(value);
  const __mmask32 shows1 = _mm512_cmpgt_epu16_mask(value, splat16(9));
  const __mmask32 shows2 = _mm512_cmpgt_epu16_mask(value, splat16(99));
  const __mmask32 shows3 = _mm512_cmpgt_epu16_mask(value, splat16(999));
  const __m512i high = avx512::digitPair(digits.thousands, shows3, digits.hundreds, shows2, ' ');
  const __m512i low = avx512::digitPair(digits.tens, shows1, digits.ones, ~__mmask32{0}, ' ');

  const __m512i nameStarts = _mm512_mullo_epi16(
      _mm512_min_epu16(fields, splat16(recorder::kMonthCount + 1)), splat16(kMonthNameSize));
  // (The masked permutes with every byte chosen spare GCC 12 a false warning
  // about the unmasked one's undefined merge source.)
  const __m512i extraIndexes = _mm512_add_epi8(
      _mm512_maskz_permutexvar_epi8(kAllBytes, loadIndexes(kExtraPlacement), nameStarts),
      loadIndexes(kExtraOffsets));
  const __m512i extras =
      _mm512_maskz_permutexvar_epi8(kAllBytes, extraIndexes, loadIndexes(kNameTable));
  group.clock[0] = _mm512_mask_blend_epi8(kExtraBytes, high, extras);
  group.clock[1] = low;
  group.hundredsLanes = shows2;
}

// The samples and clocks of `records` (1..3) records.
RECORDER_AVX512_INLINE RenderedGroup renderGroup(const std::uint8_t* raw, std::size_t records) {
  const avx512::GroupBytes bytes = avx512::loadGroup(raw, records);
  const avx512::SampleDigits digits = avx512::sampleDigits(bytes);
  const __mmask32 sign1 = digits.negative & ~digits.shows[1];
  const __mmask32 sign2 = digits.negative & digits.shows[1] & ~digits.shows[2];
  const __mmask32 sign3 = digits.negative & digits.shows[2] & ~digits.shows[3];
  const __mmask32 wide = digits.negative & digits.shows[3];

  // Columns as in renderSamples: 0x20, + 0x10 and the digit where a digit
  // shows, + 0x0D for the sign. The space lane's columns 0 and 1 are blank.
  RenderedGroup group;
  group.columns[0] = _mm512_mask_blend_epi16(wide, splat16(0x2020), splat16(0x2D20));
  const avx512::DecimalDigits& whole = digits.whole;
  __m512i columns23 =
      avx512::digitPair(whole.thousands, digits.shows[3], whole.hundreds, digits.shows[2], ' ');
  columns23 = _mm512_mask_add_epi16(columns23, sign3, columns23, splat16(0x000D));
  group.columns[1] = _mm512_mask_add_epi16(columns23, sign2, columns23, splat16(0x0D00));
  const __m512i columns45 =
      avx512::digitPair(whole.tens, digits.shows[1], whole.ones, digits.shows[0], ' ');
  group.columns[2] = _mm512_mask_add_epi16(columns45, sign1, columns45, splat16(0x000D));
  group.columns[3] = _mm512_or_si512(_mm512_slli_epi16(digits.tenth, 8), splat16(0x302E));
  group.wideLanes = wide;
  renderClocks(bytes.first, bytes.second, group);
  return group;
}

RECORDER_AVX512_INLINE __m512i gatherSecondHalf(const RenderedGroup& group,
                                                const HalfLineGather& half) {
  return avx512::gatherLine(group.columns, group.clock, half, half.otherBytes);
}

// The line of record r of the group. Returns the line's end. Stores up to
// 128 bytes from out, within kRecordLineScratch.
RECORDER_AVX512_INLINE char* putGroupLine(char* out, const RenderedGroup& group, unsigned r) {
  const unsigned wideFields =
      group.wideLanes >> (r * recorder::kChannelCount) & ((1u << recorder::kChannelCount) - 1);
  const unsigned hundredsFields =
      group.hundredsLanes >> clockLane(r, kHour) & ((1u << kWideningClockFields) - 1);
  if ((wideFields | hundredsFields) == 0) {
    const auto& gather = kLineGathers<false>[r];
    _mm512_storeu_si512(out, avx512::gatherColumns(group.columns, gather[0].samples));
    _mm512_storeu_si512(out + 64, gatherSecondHalf(group, gather[1]));
    return out + kTypicalRecordLineSize;
  }
  const auto& gather = kLineGathers<true>[r];
  const std::uint64_t keepLow = kAlwaysKeptLow | _pdep_u64(wideFields, kWideKeepsLow);
  const std::uint64_t keepHigh = kAlwaysKeptHigh |
                                 _pdep_u64(wideFields >> kFieldsInFirstHalf, kWideKeepsHigh) |
                                 _pdep_u64(hundredsFields, kHundredsKept);
  _mm512_storeu_si512(out, _mm512_maskz_compress_epi8(
                               keepLow, avx512::gatherColumns(group.columns, gather[0].samples)));
  out += _mm_popcnt_u64(keepLow);
  _mm512_storeu_si512(out,
                      _mm512_maskz_compress_epi8(keepHigh, gatherSecondHalf(group, gather[1])));
  return out + _mm_popcnt_u64(keepHigh);
}

RECORDER_AVX512_INLINE char* putGroup(const std::uint8_t* raw, std::size_t records, char* out) {
  const RenderedGroup group = renderGroup(raw, records);
  for (unsigned r = 0; r < records; ++r) out = putGroupLine(out, group, r);
  return out;
}

}  // namespace

RECORDER_AVX512_TARGET char* formatRecordLinesAvx512(const std::uint8_t* records, std::size_t count,
                                                     char* out) {
  std::size_t i = 0;
  for (; i + kRecordsPerGroup <= count; i += kRecordsPerGroup) {
    out = putGroup(records + i * recorder::kRecordSize, kRecordsPerGroup, out);
  }
  if (i < count) out = putGroup(records + i * recorder::kRecordSize, count - i, out);
  return out;
}

}  // namespace formats::text_line

#endif  // RECORDER_AVX512_FORMATTERS
