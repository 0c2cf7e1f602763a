// The converted text: one header line, then one fixed-column line per record,
// each ended by CR LF on every platform (the stored format is CR LF).
//
//   header: " %6d" then "  %6d" for header bytes 0..10          (89 bytes)
//   record: " %6.1f" then "  %6.1f" for Channel 1..9,
//           "  %2d:%2d:%2d" for Hour, Minute, Second,
//           "  %4d-%s-%2d" for the year, the month's name and Day  (104 bytes)
//
// A field wider than its width widens the line (a sample of -1000.0 or less,
// a time or day field of 100 or more): columns after it shift right.
#ifndef FORMATS_TEXT_FORMAT_H_
#define FORMATS_TEXT_FORMAT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formats/record_format.h"
#include "recorder/layout.h"

namespace formats {

inline constexpr std::string_view kLineEnd = "\r\n";
inline constexpr std::size_t kHeaderLineSize = 89;  // header line with CR LF

// A record line's columns, where no field is widened:
inline constexpr std::size_t kSampleWidth = 6;                          // "%6.1f"
inline constexpr std::size_t kFirstSampleFieldSize = 1 + kSampleWidth;  // " %6.1f"
inline constexpr std::size_t kSampleFieldSize = 2 + kSampleWidth;       // "  %6.1f", Channel 1..9
inline constexpr std::size_t kTypicalSamplesSize =
    kFirstSampleFieldSize + (recorder::kChannelCount - 1) * kSampleFieldSize;
// The clock and the date after the samples, and the line's end.
inline constexpr std::size_t kTypicalClockAndDateSize =
    std::string_view("  hh:mm:ss  yyyy-Mon-dd").size() + kLineEnd.size();
inline constexpr std::size_t kTypicalRecordLineSize =
    kTypicalSamplesSize + kTypicalClockAndDateSize;  // 104
// The "%2d" fields that widen from 100 up: hour, minute, second and day.
inline constexpr std::size_t kWideningClockFields = 4;
// Widest record line: ten 7-character samples (a column more each), three-digit
// time fields and day.
inline constexpr std::size_t kMaxRecordLineSize =
    kTypicalRecordLineSize + recorder::kChannelCount + kWideningClockFields;  // 118
// formatRecordLine stores whole words and fills the sample columns with spaces
// first, so it may write this far past the line's start (the bytes past the
// returned length are scratch).
inline constexpr std::size_t kRecordLineScratch = kMaxRecordLineSize + 16;

std::string formatHeaderLine(const recorder::RecorderHeader& header);

// Writes the text line of one raw record and returns its length.
// REQUIRES: raw points at kRecordSize bytes; out has kRecordLineScratch writable bytes.
std::size_t formatRecordLine(const std::uint8_t* raw, char* out);

// Writes the text lines of count consecutive raw records and returns their end.
// REQUIRES: records points at count * kRecordSize bytes; out has
// (count - 1) * kMaxRecordLineSize + kRecordLineScratch writable bytes.
char* formatRecordLines(const std::uint8_t* records, std::size_t count, char* out);

// The fixed-column text as a RecordFormat. Counting samples without value and
// invalid timestamps adds nearly a third to the text's formatting work, so it is
// done only with countDetails; otherwise the tally holds the records written.
const RecordFormat& textFormat(bool countDetails = false);

namespace detail {
// An implementation of formatRecordLines, with its contract.
struct LineFormatter {
  const char* name;
  char* (*format)(const std::uint8_t* records, std::size_t count, char* out);
  // Empty where this processor runs it; otherwise what it lacks, so that
  // tests report the formatter as not tested here rather than pass silently.
  const char* missingHere = "";
};

// The implementations this build has, for tests and benchmarks: the portable
// one first; formatRecordLines uses the last of those this processor runs.
std::vector<LineFormatter> lineFormatters();
}  // namespace detail

}  // namespace formats

#endif  // FORMATS_TEXT_FORMAT_H_
