/*
 * Renders a header and blocks of raw records as text, and picks once per process which record
 * formatter does the work. formatRecordLines calls through a pointer chosen on its first call from
 * the list in detail::lineFormatters(). TextFormat puts these functions behind RecordFormat: it
 * sizes the buffer, formats a block, then adds to the caller's tally. Its one flag is set at
 * construction, so calls share no other state.
 */
#include "formats/text_format.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <memory>
#include <vector>

#include "formats/format_table.h"
#include "formats/simd/features.h"
#include "formats/simd/sample_field.h"
#include "formats/text_line.h"
#include "recorder/calendar.h"

namespace formats {

std::string formatHeaderLine(const recorder::RecorderHeader& header) {
  // The extra byte leaves room for snprintf's terminating null; a byte value has at most three
  // digits, so no field outgrows its six columns.
  char line[kHeaderLineSize + 1];
  int n = 0;
  for (std::size_t i = 0; i < recorder::kHeaderPrintedValues; ++i) {
    n += std::snprintf(line + n, sizeof line - n, i == 0 ? " %6d" : "  %6d", header.bytes[i]);
  }
  return std::string(line, n).append(kLineEnd);
}

namespace text_line {
namespace {

// For processors without the vector instructions.
std::size_t formatRecordLinePortable(const std::uint8_t* raw, char* out) {
  const SampleField first = renderSample(raw[0], raw[1]);
  char* p = putFirstSample(out, first.word, first.wide);
  for (std::size_t i = 1; i < recorder::kChannelCount; ++i) {
    const SampleField field = renderSample(raw[2 * i], raw[2 * i + 1]);
    store(p, kEightSpaces);  // the wide field's first column
    // The spaces must go first, as this store overlaps them. For -1000.0, wide is 1: the word
    // lands at p + 1, the space at p stays, and p advances 9 columns instead of 8.
    store(p + field.wide, field.word);
    p += kSampleFieldSize + field.wide;
  }
  p = hasTypicalClock(raw) ? putTypicalClockAndDate(p, raw) : putClockAndDate(p, raw);
  return static_cast<std::size_t>(p - out);
}

char* formatRecordLinesPortable(const std::uint8_t* records, std::size_t count, char* out) {
  for (std::size_t i = 0; i < count; ++i) {
    out += formatRecordLinePortable(records + i * recorder::kRecordSize, out);
  }
  return out;
}

}  // namespace
}  // namespace text_line

namespace detail {

// The order is the preference: fastestLineFormatter searches from the back, so a new entry belongs
// after those it should beat.
std::vector<LineFormatter> lineFormatters() {
  std::vector<LineFormatter> formatters{{"Portable", text_line::formatRecordLinesPortable}};
#if RECORDER_X86_64_VECTORS
  formatters.push_back({"SSE2", text_line::formatRecordLinesSse2});
#endif
#if RECORDER_AVX512_FORMATTERS
  formatters.push_back({"AVX512", text_line::formatRecordLinesAvx512, avx512MissingHere()});
#endif
  return formatters;
}

}  // namespace detail

namespace {
auto fastestLineFormatter() {
  const auto formatters = detail::lineFormatters();
  const auto runs = [](const detail::LineFormatter& f) { return *f.missingHere == '\0'; };
  // The portable entry keeps missingHere's default, so the search stops there at the latest and
  // the dereference is valid. The function pointer is copied out before the vector is destroyed.
  return std::find_if(formatters.rbegin(), formatters.rend(), runs)->format;
}
}  // namespace

char* formatRecordLines(const std::uint8_t* records, std::size_t count, char* out) {
  static const auto format = fastestLineFormatter();
  return format(records, count, out);
}

std::size_t formatRecordLine(const std::uint8_t* raw, char* out) {
  return static_cast<std::size_t>(formatRecordLines(raw, 1, out) - out);
}

namespace {

class TextFormat final : public RecordFormat {
 public:
  explicit TextFormat(bool countDetails) : countDetails_(countDetails) {}

  std::string headerText(const recorder::RecorderHeader& header) const override {
    return formatHeaderLine(header);
  }

  std::size_t bufferSize(std::size_t count) const override {
    // Each line's scratch is overwritten by the next, so one allowance at the end is enough: two
    // records need 118 + 134 = 252 bytes. Without the test for 0, count - 1 would wrap around.
    return count == 0 ? 0 : (count - 1) * kMaxRecordLineSize + kRecordLineScratch;
  }

  // No line is shorter than the typical one: a field only ever widens.
  std::uint64_t leastTextSize(std::uint64_t count) const override {
    return count * kTypicalRecordLineSize;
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
      const recorder::RecorderRecord record =
          recorder::decodeRecord(records + i * recorder::kRecordSize);
      if (record.noValueMask != 0) {
        // Adds one per set bit, so a record can add several here but at most one invalid
        // timestamp.
        tally.samplesWithoutValue += static_cast<unsigned>(std::popcount(record.noValueMask));
      }
      tally.invalidTimestamps += recorder::isRealDateTime(recorder::dateTimeOf(record)) ? 0 : 1;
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

// The format table's factory (format_table.cpp).
std::unique_ptr<const RecordFormat> makeTextFormat(const FormatRequest& request) {
  return std::make_unique<TextFormat>(request.countDetails);
}

}  // namespace formats
