// The recorder file: what the data recorder writes, and how each field decodes.
//
//   offset  size  content
//   0       12    RecorderHeader: bytes 0..10 are eleven unsigned values that
//                 the converted text prints; byte 11 is never printed.
//   12      28*n  RecordCount records (RecorderRecord), packed with no gaps.
//   ...     <28   trailing bytes that do not make a whole record: ignored.
//
// RecorderRecord, 28 bytes:
//   0..19  Channel 0..9, ten samples, big-endian two's-complement int16 in
//          tenths of the unit. A high byte of 0x80 marks a sample without
//          value; it decodes (and prints) as 0.0.
//   20 Hour, 21 Minute, 22 Second, 23 unused,
//   24 YearByte (year = 1792 + YearByte), 25 Month (1..12 names a month,
//   0 prints blank), 26 Day, 27 unused. No field is checked against a range.
//
// There is no signature, version or checksum: any file decodes by this layout.
#ifndef RECORDER_LAYOUT_H_
#define RECORDER_LAYOUT_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace recorder {

inline constexpr std::size_t kHeaderSize = 12;           // bytes before the first record
inline constexpr std::size_t kHeaderPrintedValues = 11;  // header bytes the text shows
inline constexpr std::size_t kRecordSize = 28;           // bytes of one record
inline constexpr std::size_t kChannelCount = 10;         // samples in one record
inline constexpr std::uint8_t kNoValueHighByte = 0x80;   // high byte of a sample without value
inline constexpr int kYearBase = 1792;                   // year of YearByte 0
inline constexpr std::size_t kMonthCount = 12;           // Month values that name a month

// Byte offsets inside a record.
inline constexpr std::size_t kHourOffset = 20;
inline constexpr std::size_t kMinuteOffset = 21;
inline constexpr std::size_t kSecondOffset = 22;
inline constexpr std::size_t kYearByteOffset = 24;
inline constexpr std::size_t kMonthOffset = 25;
inline constexpr std::size_t kDayOffset = 26;

struct RecorderHeader {
  std::array<std::uint8_t, kHeaderSize> bytes{};
};

struct RecorderRecord {
  // Samples in tenths: the printed value is Channel[i] / 10 exactly.
  // A sample without value holds 0 and has its bit set in noValueMask.
  std::array<std::int16_t, kChannelCount> Channel{};
  std::uint16_t noValueMask = 0;
  std::uint8_t Hour = 0;
  std::uint8_t Minute = 0;
  std::uint8_t Second = 0;
  std::uint8_t YearByte = 0;
  std::uint8_t Month = 0;
  std::uint8_t Day = 0;

  int year() const { return kYearBase + YearByte; }
  bool hasValue(std::size_t channel) const { return (noValueMask >> channel & 1u) == 0; }
};

// Records in a file of fileSize bytes; a size below the header holds none,
// and a partial last record does not count.
constexpr std::uint64_t RecordCount(std::uint64_t fileSize) {
  return fileSize < kHeaderSize ? 0 : (fileSize - kHeaderSize) / kRecordSize;
}

// The sample stored as high and low byte, in tenths; 0 for a sample without value.
constexpr std::int16_t decodeSample(std::uint8_t high, std::uint8_t low) {
  if (high == kNoValueHighByte) return 0;
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(high << 8 | low));
}

// REQUIRES: raw points at kRecordSize readable bytes.
// Inline: it runs once per record on the summary and table paths.
inline RecorderRecord decodeRecord(const std::uint8_t* raw) {
  RecorderRecord record;
  for (std::size_t i = 0; i < kChannelCount; ++i) {
    const std::uint8_t high = raw[2 * i];
    record.Channel[i] = decodeSample(high, raw[2 * i + 1]);
    if (high == kNoValueHighByte) record.noValueMask |= static_cast<std::uint16_t>(1u << i);
  }
  record.Hour = raw[kHourOffset];
  record.Minute = raw[kMinuteOffset];
  record.Second = raw[kSecondOffset];
  record.YearByte = raw[kYearByteOffset];
  record.Month = raw[kMonthOffset];
  record.Day = raw[kDayOffset];
  return record;
}

// Month names indexed by the Month byte; index 0 is three spaces.
inline constexpr std::array<std::string_view, kMonthCount + 1> MonthNames = {
    "   ", "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// MonthNames[month], or "???" for a Month byte with no name, so the column keeps its width.
constexpr std::string_view monthName(std::uint8_t month) {
  return month < MonthNames.size() ? MonthNames[month] : std::string_view("???");
}

}  // namespace recorder

#endif  // RECORDER_LAYOUT_H_
