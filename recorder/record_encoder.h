// Recorder files made byte by byte, as the file generator (tools/recgen), the
// tests, fuzz targets and benchmarks make them: samples, clock fields,
// records and headers stored as the recorder stores them (recorder/layout.h).
// The decoder's inverse; header-only, over the layout's constants alone.
#ifndef RECORDER_RECORD_ENCODER_H_
#define RECORDER_RECORD_ENCODER_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>

#include "recorder/layout.h"

namespace recorder::encoding {

using RawRecord = std::array<std::uint8_t, recorder::kRecordSize>;

// Stores a sample of tenths at `at`: big-endian two's complement.
constexpr void putSample(std::uint8_t* at, int tenths) {
  const auto bits = static_cast<std::uint16_t>(static_cast<std::int16_t>(tenths));
  at[0] = static_cast<std::uint8_t>(bits >> 8);
  at[1] = static_cast<std::uint8_t>(bits & 0xFF);
}

// Stores a sample without value at `at`; its low byte is never shown.
constexpr void putNoValue(std::uint8_t* at, std::uint8_t low = 0) {
  at[0] = recorder::kNoValueHighByte;
  at[1] = low;
}

// Stores the clock fields of a record (no field is checked, as the recorder checks none).
constexpr void putDateTime(std::uint8_t* raw, int year, int month, int day, int hour, int minute,
                           int second) {
  raw[recorder::kYearByteOffset] = static_cast<std::uint8_t>(year - recorder::kYearBase);
  raw[recorder::kMonthOffset] = static_cast<std::uint8_t>(month);
  raw[recorder::kDayOffset] = static_cast<std::uint8_t>(day);
  raw[recorder::kHourOffset] = static_cast<std::uint8_t>(hour);
  raw[recorder::kMinuteOffset] = static_cast<std::uint8_t>(minute);
  raw[recorder::kSecondOffset] = static_cast<std::uint8_t>(second);
}

// The stored form of record, which decodeRecord reads back: a sample without
// value as 0x80 0x00, the unused bytes 0.
inline RawRecord encodeRecord(const recorder::RecorderRecord& record) {
  RawRecord raw{};
  for (std::size_t i = 0; i < recorder::kChannelCount; ++i) {
    if (record.hasValue(i)) {
      putSample(raw.data() + 2 * i, record.Channel[i]);
    } else {
      putNoValue(raw.data() + 2 * i);
    }
  }
  putDateTime(raw.data(), record.year(), record.Month, record.Day, record.Hour, record.Minute,
              record.Second);
  return raw;
}

// The record of the worked example in the text format's documentation:
// 12.3, -4.5, two samples without value, 3276.7, a third without value, 0.0,
// 25.6, -0.1, 466.0 at 2009-07-03 14:05:09. Two of the samples without value
// have their low byte set, and so has the unused byte 23: no format shows them.
inline constexpr RawRecord kWorkedExampleRecord = {
    0x00, 0x7B, 0xFF, 0xD3, 0x80, 0x00, 0x80, 0x7F, 0x7F, 0xFF, 0x80, 0x01, 0x00, 0x00,
    0x01, 0x00, 0xFF, 0xFF, 0x12, 0x34, 0x0E, 0x05, 0x09, 0x07, 0xD9, 0x07, 0x03, 0x00};

// The header the generated files carry: 1 2 3 200 0 255 10 20 30 40 50, and 60 unprinted.
inline constexpr recorder::RecorderHeader kTypicalHeader{
    {1, 2, 3, 200, 0, 255, 10, 20, 30, 40, 50, 60}};

inline std::string bytesOf(const RawRecord& record) {
  return {reinterpret_cast<const char*>(record.data()), record.size()};
}

inline std::string bytesOf(const recorder::RecorderHeader& header) {
  return {reinterpret_cast<const char*>(header.bytes.data()), header.bytes.size()};
}

// size bytes from rng: any file at all, a header cut short included.
inline std::string randomBytes(std::size_t size, std::mt19937& rng) {
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(rng());
  return bytes;
}

// A recorder file: kTypicalHeader, then `records` records and `trailing` more
// bytes, all pseudo-random from seed (every field's extremes turn up), so
// different seeds convert to different texts.
inline std::string recorderFile(std::uint64_t records, std::uint32_t seed = 1,
                                std::size_t trailing = 0) {
  std::mt19937 rng(seed);
  return bytesOf(kTypicalHeader) +
         randomBytes(static_cast<std::size_t>(records) * recorder::kRecordSize + trailing, rng);
}

}  // namespace recorder::encoding

#endif  // RECORDER_RECORD_ENCODER_H_
