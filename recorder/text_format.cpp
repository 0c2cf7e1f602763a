#include "recorder/text_format.h"

#include <array>
#include <bit>
#include <cassert>
#include <cstdio>
#include <cstring>

#include "recorder/calendar.h"
#include "recorder/sample_field.h"

namespace recorder {
namespace {

// A line is assembled by unconditional stores of whole words: 8-byte sample
// fields (sample_field.h) and 4-byte texts of the clock and date fields from
// 256-entry tables. A field's width only decides where the next store goes.

void store(char* p, std::uint32_t word) { std::memcpy(p, &word, sizeof word); }
void store(char* p, std::uint64_t word) { storeWord(p, word); }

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
    const char text[4] = {
        static_cast<char>('0' + year / 1000), static_cast<char>('0' + year / 100 % 10),
        static_cast<char>('0' + year / 10 % 10), static_cast<char>('0' + year % 10)};
    table[yearByte] = static_cast<std::uint32_t>(wordOf({text, 4}));
  }
  return table;
}();

// "-" and the month's name, for every Month byte.
constexpr auto kMonthTexts = [] {
  std::array<std::uint32_t, 256> table{};
  for (unsigned month = 0; month < 256; ++month) {
    const std::string_view name = monthName(static_cast<std::uint8_t>(month));
    table[month] = static_cast<std::uint32_t>(wordOf("-") | wordOf(name) << 8);
  }
  return table;
}();

char* putByte(char* p, std::uint8_t value) {
  const ByteText& text = kByteTexts[value];
  store(p, text.word);
  return p + text.width;
}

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
  store(p, wide != 0 ? word : word >> 8 | kEightSpaces << 56);
  return p + 7 + wide;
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

namespace detail {

std::size_t formatRecordLinePortable(const std::uint8_t* raw, char* out) {
  const SampleField first = renderSample(raw[0], raw[1]);
  char* p = putFirstSample(out, first.word, first.wide);
  for (std::size_t i = 1; i < kChannelCount; ++i) {
    const SampleField field = renderSample(raw[2 * i], raw[2 * i + 1]);
    store(p, kEightSpaces);  // the wide field's first column
    store(p + field.wide, field.word);
    p += 8 + field.wide;
  }
  return static_cast<std::size_t>(putClockAndDate(p, raw) - out);
}

}  // namespace detail

#if RECORDER_X86_64_VECTORS

namespace {

// Stores the field of lane `lane` after p, one column further when wide
// (over the space already there), and returns the end of the field.
inline char* putSample(char* p, const SampleFields& samples, int lane) {
  p += samples.wideLanes >> lane & 1;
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

// The line of a record whose fields all have their usual width (no sample of
// -1000.0 or less, clock fields and day below 100), as nearly every record of
// real data is: every column is fixed, so the sample pairs go out in whole
// vector stores and the clock and date in three words, with none of the
// placing that the general line needs.
inline char* putTypicalLine(char* out, const std::uint8_t* raw, const SampleFields& first8,
                            const SampleFields& last2, int last2Lane) {
  // The first sample without its first column, then the second sample.
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_srli_si128(first8.fields[0], 1));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 15), first8.fields[1]);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 31), first8.fields[2]);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 47), first8.fields[3]);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 63), last2.fields[last2Lane / 2]);
  // "  hh:mm:" "ss  yyyy" "-Mon-dd\r" "\n"
  // "%2d" of a field below 100: the first two columns of its byte's text.
  const auto two = [&](std::size_t offset) {
    return std::uint64_t{kByteTexts[raw[offset]].word & 0xFFFFu};
  };
  const std::uint64_t clock = wordOf("  ") | two(kHourOffset) << 16 | wordOf(":") << 32 |
                              two(kMinuteOffset) << 40 | wordOf(":") << 56;
  const std::uint64_t secondsAndYear = two(kSecondOffset) | wordOf("  ") << 16 |
                                       std::uint64_t{kYearTexts[raw[kYearByteOffset]]} << 32;
  const std::uint64_t date = kMonthTexts[raw[kMonthOffset]] | wordOf("-") << 32 |
                             two(kDayOffset) << 40 | wordOf("\r") << 56;
  store(out + 79, clock);
  store(out + 87, secondsAndYear);
  store(out + 95, date);
  out[103] = '\n';
  static_assert(kTypicalRecordLineSize == 104);
  return out + kTypicalRecordLineSize;
}

// One line from the rendered samples 0..7 (lanes 0..7 of first8) and 8..9
// (lanes last2Lane and last2Lane + 1 of last2). Returns the line's end.
inline char* putLine(char* out, const std::uint8_t* raw, const SampleFields& first8,
                     const SampleFields& last2, int last2Lane) {
  const unsigned wideLanes = first8.wideLanes | (last2.wideLanes >> last2Lane & 3u);
  // An OR of the four is at least as large as the largest of them.
  const unsigned clockFields =
      raw[kHourOffset] | raw[kMinuteOffset] | raw[kSecondOffset] | raw[kDayOffset];
  if (wideLanes == 0 && clockFields < 100)
    return putTypicalLine(out, raw, first8, last2, last2Lane);
  // Columns a wide field leaves between fields are spaces.
  const __m128i spaces = _mm_set1_epi8(' ');
  for (std::size_t at = 0; at < 96; at += 16) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), spaces);
  }
  char* p = putFirstSample(out, static_cast<std::uint64_t>(_mm_cvtsi128_si64(first8.fields[0])),
                           first8.wideLanes & 1);
#pragma GCC unroll 8
  for (int lane = 1; lane < 8; ++lane) p = putSample(p, first8, lane);
  p = putSample(p, last2, last2Lane);
  p = putSample(p, last2, last2Lane + 1);
  p = putClockAndDate(p, raw);
  assert(static_cast<std::size_t>(p - out) <= kMaxRecordLineSize);
  return p;
}

}  // namespace

std::size_t formatRecordLine(const std::uint8_t* raw, char* out) {
  const SampleFields first8 = renderSamples(loadFirstEightSamples(raw));
  const SampleFields last2 = renderSamples(loadLastTwoSamples(raw));
  return static_cast<std::size_t>(putLine(out, raw, first8, last2, 0) - out);
}

char* formatRecordLines(const std::uint8_t* records, std::size_t count, char* out) {
  constexpr std::size_t kGroup = kRecordsPerSampleGroup;
  std::size_t i = 0;
  for (; i + kGroup <= count; i += kGroup) {
    const std::uint8_t* raw = records + i * kRecordSize;
    const SampleFields last2 = renderSamples(loadLastTwoSamplesOfFour(raw));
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

namespace {

class TextFormat final : public RecordFormat {
 public:
  explicit TextFormat(bool countDetails) : countDetails_(countDetails) {}

  std::string headerText(const RecorderHeader& header) const override {
    return formatHeaderLine(header);
  }

  std::size_t bufferSize(std::size_t count) const override {
    return count == 0 ? 0 : (count - 1) * kMaxRecordLineSize + kRecordLineScratch;
  }

  char* formatRecords(const std::uint8_t* records, std::size_t count, char* out,
                      RecordTally& tally) const override {
    out = formatRecordLines(records, count, out);
    tally.written += count;
    if (countDetails_) countDetails(records, count, tally);
    return out;
  }

 private:
  // The text prints every field as it is; these counts are only for a summary.
  static void countDetails(const std::uint8_t* records, std::size_t count, RecordTally& tally) {
    for (std::size_t i = 0; i < count; ++i) {
      const RecorderRecord record = decodeRecord(records + i * kRecordSize);
      if (record.noValueMask != 0) {
        tally.samplesWithoutValue += static_cast<unsigned>(std::popcount(record.noValueMask));
      }
      tally.invalidTimestamps += isRealDateTime(dateTimeOf(record)) ? 0 : 1;
    }
  }

  bool countDetails_;
};

}  // namespace

const RecordFormat& textFormat(bool countDetails) {
  static const TextFormat plain(false);
  static const TextFormat counting(true);
  return countDetails ? counting : plain;
}

}  // namespace recorder
