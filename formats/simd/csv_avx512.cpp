// CSV rows in AVX-512: the ISO time and ten cells of three records at a
// time, rendered with the sample digits of sample_digits_avx512.h and each
// row gathered from them by byte permutes (VBMI), the columns a row does not
// show squeezed out (VBMI2 compress). A row with a sample without value
// whose text is not empty is left to the table of cells (cells.h, csv_row.h).
#include "formats/simd/features.h"

#if RECORDER_AVX512_FORMATTERS

#include <immintrin.h>

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "formats/cells.h"
#include "formats/csv_format.h"
#include "formats/csv_row.h"
#include "formats/simd/sample_digits_avx512.h"
#include "recorder/calendar.h"
#include "recorder/layout.h"

namespace formats {
namespace {

using avx512::ByteIndexes;
using avx512::HalfLineGather;
using cells::kIsoTimeSize;
using cells::kNumberCellSize;
using csv_row::kCrLf;

// The row of a record whose time is ISO and whose samples all have values
// (or, where the text for a sample without value is empty, any record):
// "YYYY-MM-DDThh:mm:ss", ten cells of eight columns at their widest (the
// delimiter, '-', four digits of whole units, the decimal mark, the tenth),
// the row's end. A column the row does not show (no timestamp, no sign,
// leading zeros, the LF end's second byte) is a zero byte, squeezed out
// (VBMI2 compress).
constexpr unsigned kCellsEnd = kIsoTimeSize + kNumberCellSize * recorder::kChannelCount;
constexpr unsigned kWidestRowSize = kCellsEnd + kCrLf.size();  // 101
constexpr unsigned kZeroLane = 31;  // never holds a sample: zero in every column

// The time register pair: lane 6r + f holds field f of record r (year,
// month, day, hour, minute, second), its thousands and hundreds in the first
// register, tens and ones in the second. Bytes from kExtraBytes of the first
// hold the punctuation and the row's end.
enum TimeField : unsigned { kYear, kMonth, kDay, kHour, kMinute, kSecond, kTimeFields };
constexpr std::size_t kTimeOffsets[kTimeFields] = {
    recorder::kYearByteOffset, recorder::kMonthOffset,  recorder::kDayOffset,
    recorder::kHourOffset,     recorder::kMinuteOffset, recorder::kSecondOffset};
constexpr unsigned timeLane(unsigned record, unsigned field) {
  return record * kTimeFields + field;
}
constexpr unsigned kExtraBytes = 56;
constexpr std::string_view kPunctuation = "-T:";  // then the row's end, CR LF or LF
constexpr std::uint64_t kExtraMask =
    ((std::uint64_t{1} << (kPunctuation.size() + kCrLf.size())) - 1) << kExtraBytes;

constexpr ByteIndexes kTimeGather = [] {
  ByteIndexes indexes{};
  for (unsigned r = 0; r < avx512::kRecordsPerGroup; ++r) {
    for (unsigned f = 0; f < kTimeFields; ++f) {
      indexes[2 * timeLane(r, f)] =
          static_cast<std::uint8_t>(r * recorder::kRecordSize + kTimeOffsets[f]);
    }
  }
  return indexes;
}();
constexpr std::uint64_t kTimeGathered = [] {
  std::uint64_t bits = 0;
  for (unsigned lane = 0; lane < avx512::kRecordsPerGroup * kTimeFields; ++lane) {
    bits |= std::uint64_t{1} << 2 * lane;
  }
  return bits;
}();
constexpr std::uint32_t kYearLanes = [] {
  std::uint32_t bits = 0;
  for (unsigned r = 0; r < avx512::kRecordsPerGroup; ++r) bits |= 1u << timeLane(r, kYear);
  return bits;
}();

// Where each byte of record r's row comes from, in two halves.
constexpr std::array<HalfLineGather, 2> rowGather(unsigned r) {
  std::array<HalfLineGather, 2> halves{};
  // The ISO time: which lane and digit (0 thousands .. 3 ones, as columns of
  // a digitPair pair), or punctuation.
  std::array<std::uint8_t, kIsoTimeSize> time{};
  std::size_t size = 0;
  const auto digits = [&](unsigned field, unsigned first) {
    const unsigned lane = timeLane(r, field);
    for (unsigned d = first; d < 4; ++d) {
      time[size++] = avx512::columnIndex(lane, d);
    }
  };
  const auto punctuation = [&](char c) {
    time[size++] = static_cast<std::uint8_t>(kExtraBytes + kPunctuation.find(c));
  };
  digits(kYear, 0);
  punctuation('-');
  digits(kMonth, 2);
  punctuation('-');
  digits(kDay, 2);
  punctuation('T');
  digits(kHour, 2);
  punctuation(':');
  digits(kMinute, 2);
  punctuation(':');
  digits(kSecond, 2);
  for (unsigned at = 0; at < 128; ++at) {
    HalfLineGather& half = halves[at / 64];
    const std::uint64_t bit = std::uint64_t{1} << (at % 64);
    if (at < kIsoTimeSize || (at >= kCellsEnd && at < kWidestRowSize)) {
      half.otherBytes |= bit;
      half.fromOther[at % 64] =
          at < kIsoTimeSize
              ? time[at]
              : static_cast<std::uint8_t>(kExtraBytes + kPunctuation.size() + at - kCellsEnd);
    }
    const bool cell = at >= kIsoTimeSize && at < kCellsEnd;
    const unsigned column = at - kIsoTimeSize;  // of the cells
    const unsigned lane = cell ? r * recorder::kChannelCount + column / kNumberCellSize : kZeroLane;
    avx512::setColumn(half.samples, at % 64, lane, cell ? column % kNumberCellSize : 0);
  }
  return halves;
}

constexpr auto kRowGathers = [] {
  std::array<std::array<HalfLineGather, 2>, avx512::kRecordsPerGroup> gathers{};
  for (unsigned r = 0; r < avx512::kRecordsPerGroup; ++r) gathers[r] = rowGather(r);
  return gathers;
}();

// The cells that start in the first half. The last of them has its first
// five columns (the delimiter, the sign and the digits of ten and more) in
// the first half, its last three (the ones, the mark and the tenth) in the
// second.
constexpr unsigned kCellsInFirstHalf = (64 - kIsoTimeSize + kNumberCellSize - 1) / kNumberCellSize;
static_assert(kIsoTimeSize + (kCellsInFirstHalf - 1) * kNumberCellSize + 5 == 64,
              "the last cell of the first half has five columns there");
// A group's lanes of one record's samples.
constexpr std::uint32_t kRecordLanes = (1u << recorder::kChannelCount) - 1;

}  // namespace

// Befriended by CsvFormat, whose options and fallback rows it reads.
class CsvVectorRows {
 public:
  RECORDER_AVX512_INLINE static char* format(const CsvFormat& format, const std::uint8_t* records,
                                             std::size_t count, char* out, RecordTally& tally) {
    const Constants constants = constantsOf(format);
    std::size_t i = 0;
    for (; i + avx512::kRecordsPerGroup <= count; i += avx512::kRecordsPerGroup) {
      out = putGroup(format, constants, records + i * recorder::kRecordSize,
                     avx512::kRecordsPerGroup, out, tally);
    }
    if (i < count)
      out = putGroup(format, constants, records + i * recorder::kRecordSize, count - i, out, tally);
    return out;
  }

 private:
  struct Constants {
    __m512i delimiter;       // in every lane's low byte
    __m512i delimiterMinus;  // and '-' in the high byte
    __m512i markAndZero;     // the decimal mark, '0' in the high byte
    __m512i extras;          // the punctuation and the row's end, at kExtraBytes
  };

  RECORDER_AVX512_INLINE static Constants constantsOf(const CsvFormat& format) {
    const auto byte = [](char c) {
      return static_cast<std::uint16_t>(static_cast<unsigned char>(c));
    };
    const std::uint16_t delimiter = byte(format.options_.delimiter);
    alignas(64) std::array<std::uint8_t, 64> extras{};
    for (std::size_t k = 0; k < kPunctuation.size(); ++k) {
      extras[kExtraBytes + k] = static_cast<std::uint8_t>(kPunctuation[k]);
    }
    for (std::size_t k = 0; k < format.rowEnd_.size(); ++k) {
      extras[kExtraBytes + kPunctuation.size() + k] = static_cast<std::uint8_t>(format.rowEnd_[k]);
    }
    return {
        avx512::splat16(delimiter),
        avx512::splat16(static_cast<std::uint16_t>(delimiter | '-' << 8)),
        avx512::splat16(static_cast<std::uint16_t>(byte(format.options_.decimalMark) | '0' << 8)),
        _mm512_load_si512(extras.data())};
  }

  RECORDER_AVX512_INLINE static void renderCells(const avx512::SampleDigits& digits,
                                                 const Constants& constants,
                                                 __m512i (&columns)[4]) {
    constexpr __mmask32 kLanes = (__mmask32{1} << avx512::kGroupLanes) - 1;
    columns[0] = _mm512_maskz_mov_epi16(
        kLanes,
        _mm512_mask_blend_epi16(digits.negative, constants.delimiter, constants.delimiterMinus));
    // Lanes past the group's samples are zero (sampleDigits), so their
    // digits show nothing.
    const avx512::DecimalDigits& whole = digits.whole;
    columns[1] =
        avx512::digitPair(whole.thousands, digits.shows[3], whole.hundreds, digits.shows[2], '\0');
    // A sample without value (0 in its lane: no sign, no digit of ten or
    // more) shows its delimiter alone, which is its cell where the text for
    // it is empty; other rows with one take the table path.
    const __mmask32 valued = kLanes & ~digits.noValue;
    columns[2] = avx512::digitPair(whole.tens, digits.shows[1], whole.ones, valued, '\0');
    columns[3] = _mm512_maskz_mov_epi16(
        valued, _mm512_or_si512(_mm512_slli_epi16(digits.tenth, 8), constants.markAndZero));
  }

  RECORDER_AVX512_INLINE static void renderTimes(const avx512::GroupBytes& bytes,
                                                 const Constants& constants, __m512i (&time)[2]) {
    using avx512::splat16;
    const __m512i fields = _mm512_maskz_permutex2var_epi8(
        kTimeGathered, bytes.first, avx512::loadIndexes(kTimeGather), bytes.second);
    const avx512::DecimalDigits digits = avx512::decimalDigits(
        _mm512_mask_add_epi16(fields, kYearLanes, fields, splat16(recorder::kYearBase)));
    constexpr __mmask32 kAll = ~__mmask32{0};
    time[0] = _mm512_mask_blend_epi8(
        kExtraMask, avx512::digitPair(digits.thousands, kAll, digits.hundreds, kAll, '0'),
        constants.extras);
    time[1] = avx512::digitPair(digits.tens, kAll, digits.ones, kAll, '0');
  }

  // A cell's columns are its delimiter; with a value, its ones, the mark and
  // the tenth; and its sign and digits of ten and more where it shows them.
  struct CellColumns {
    std::uint64_t signsAndTens;  // a bit each, as the digits' masks have them
    std::uint64_t hundredsAndThousands;
    std::uint32_t valued;  // the lanes of samples with a value

    // The columns the cells in lanes show besides the delimiter, the ones,
    // the mark and the tenth.
    unsigned extra(std::uint32_t lanes) const {
      const std::uint64_t both = std::uint64_t{lanes} * 0x1'0000'0001;
      return static_cast<unsigned>(std::popcount(signsAndTens & both) +
                                   std::popcount(hundredsAndThousands & both));
    }
    // Three columns for each cell with a value.
    unsigned onesMarkAndTenth(std::uint32_t lanes) const {
      return 3 * static_cast<unsigned>(std::popcount(lanes & valued));
    }
  };

  // Record r's row. The lengths come from the digits' masks, not from the
  // gathered bytes, so that where the next row goes is known early instead of
  // at the end of the permutes.
  RECORDER_AVX512_INLINE static char* putRow(char* out, const __m512i (&columns)[4],
                                             const __m512i (&time)[2], const CellColumns& cells,
                                             unsigned r, bool real, std::size_t rowEnd) {
    const auto& gather = kRowGathers[r];
    const std::uint32_t lanes = kRecordLanes << (r * recorder::kChannelCount);
    // Cells 0..5 start in the first half; cell 5's ones, mark and tenth are
    // in the second.
    const std::uint32_t startFirst =
        lanes & (lanes >> (recorder::kChannelCount - kCellsInFirstHalf));
    const std::uint32_t whollyFirst =
        lanes & (lanes >> (recorder::kChannelCount - kCellsInFirstHalf + 1));
    constexpr std::uint64_t kTimeBytes = (std::uint64_t{1} << kIsoTimeSize) - 1;
    // Without a real moment the time's bytes come from the zero lane.
    const __m512i first = avx512::gatherLine(
        columns, time, gather[0], gather[0].otherBytes & (real ? ~std::uint64_t{0} : ~kTimeBytes));
    _mm512_storeu_si512(out,
                        _mm512_maskz_compress_epi8(_mm512_test_epi8_mask(first, first), first));
    out += (real ? kIsoTimeSize : 0) + kCellsInFirstHalf + cells.extra(startFirst) +
           cells.onesMarkAndTenth(whollyFirst);
    const __m512i second = avx512::gatherLine(columns, time, gather[1], gather[1].otherBytes);
    _mm512_mask_storeu_epi8(
        out, (std::uint64_t{1} << (kWidestRowSize - 64)) - 1,
        _mm512_maskz_compress_epi8(_mm512_test_epi8_mask(second, second), second));
    return out + (recorder::kChannelCount - kCellsInFirstHalf) + cells.extra(lanes & ~startFirst) +
           cells.onesMarkAndTenth(lanes & ~whollyFirst) + rowEnd;
  }

  RECORDER_AVX512_INLINE static char* putGroup(const CsvFormat& format, const Constants& constants,
                                               const std::uint8_t* raw, std::size_t records,
                                               char* out, RecordTally& tally) {
    const avx512::GroupBytes bytes = avx512::loadGroup(raw, records);
    const avx512::SampleDigits digits = avx512::sampleDigits(bytes);
    __m512i columns[4];
    renderCells(digits, constants, columns);
    __m512i time[2];
    renderTimes(bytes, constants, time);
    const CellColumns cells{digits.negative | std::uint64_t{digits.shows[1]} << 32,
                            digits.shows[2] | std::uint64_t{digits.shows[3]} << 32,
                            ~digits.noValue};
    const bool emptyMissing = format.options_.missing.empty();
    for (unsigned r = 0; r < records; ++r) {
      const std::uint8_t* const record = raw + r * recorder::kRecordSize;
      const unsigned noValue = digits.noValue >> (r * recorder::kChannelCount) & kRecordLanes;
      if (noValue != 0) {
        if (!emptyMissing) {
          out = format.putRow(out, record, tally);
          continue;
        }
        tally.samplesWithoutValue += static_cast<unsigned>(std::popcount(noValue));
      }
      const bool real = recorder::isRealDateTime(recorder::dateTimeOf(record));
      tally.invalidTimestamps += real ? 0 : 1;
      out = putRow(out, columns, time, cells, r, real, format.rowEnd_.size());
      ++tally.written;
    }
    return out;
  }
};

namespace csv_row {

RECORDER_AVX512_TARGET char* formatVectorRows(const CsvFormat& format, const std::uint8_t* records,
                                              std::size_t count, char* out, RecordTally& tally) {
  return CsvVectorRows::format(format, records, count, out, tally);
}

}  // namespace csv_row

}  // namespace formats

#endif  // RECORDER_AVX512_FORMATTERS
