/*
 * Pins the recorder's binary layout with literal bytes and sizes: a 12-byte header, then records
 * of 28 bytes. The tests go from counting records in a file of a given size, through decoding one
 * sample, to decoding a whole record, which applies the sample rule to each channel. The last ones
 * cover the range of the year byte and the month names.
 */
#include "recorder/layout.h"

#include <gtest/gtest.h>

namespace recorder {
namespace {

TEST(RecordCountTest, CountsWholeRecordsAfterTheHeader) {
  struct Case {
    std::uint64_t size;
    std::uint64_t records;
  };
  // 39 bytes are the header and 27 more, one short of a record; 40 complete it. Sizes below 12
  // must give 0, where a plain unsigned subtraction of the header would wrap.
  const Case cases[] = {
      {0, 0},
      {11, 0},
      {12, 0},
      {39, 0},
      {40, 1},
      {12 + 28 * 3 + 27, 3},
      {12 + 28 * 500, 500},
      // Sizes a signed 32-bit count would get wrong.
      {0x80000000ull, (0x80000000ull - 12) / 28},
      {5ull << 30, ((5ull << 30) - 12) / 28},
  };
  for (const Case& c : cases) EXPECT_EQ(RecordCount(c.size), c.records) << "size " << c.size;
}

TEST(DecodeSampleTest, BigEndianTwosComplementInTenths) {
  struct Case {
    std::uint8_t high, low;
    std::int16_t tenths;
  };
  // 0xFFD3 is 65491, less 65536 gives -45. The lowest sample that is a value is 0x8100, or -32512;
  // a low byte of 0x80, as in 0x7F80, is ordinary.
  const Case cases[] = {
      {0x00, 0x7B, 123},
      {0xFF, 0xD3, -45},
      {0xFF, 0xFF, -1},
      {0x7F, 0xFF, 32767},
      {0x7F, 0x80, 32640},
      {0x81, 0x00, -32512},
      {0x00, 0x00, 0},
      {0x01, 0x00, 256},
      // A high byte of 0x80 means "no value", whatever the low byte holds.
      {0x80, 0x00, 0},
      {0x80, 0x01, 0},
      {0x80, 0xFF, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decodeSample(c.high, c.low), c.tenths) << int(c.high) << "," << int(c.low);
  }
}

TEST(DecodeRecordTest, ReadsEveryFieldAndIgnoresTheUnusedBytes) {
  std::uint8_t raw[kRecordSize] = {0x00, 0x7B, 0xFF, 0xD3, 0x80, 0x00, 0x80, 0x7F, 0x7F, 0xFF,
                                   0x80, 0x01, 0x00, 0x00, 0x01, 0x00, 0xFF, 0xFF, 0x12, 0x34,
                                   0x0E, 0x05, 0x09, 0xAA, 0xD9, 0x07, 0x03, 0xBB};
  const RecorderRecord record = decodeRecord(raw);
  // Channel 6 holds a real 0, while channels 2, 3 and 5 read 0 for want of a value; only
  // noValueMask tells them apart, with bit n standing for channel n.
  const std::array<std::int16_t, kChannelCount> channels = {123, -45, 0,   0,  32767,
                                                            0,   0,   256, -1, 0x1234};
  EXPECT_EQ(record.Channel, channels);
  EXPECT_EQ(record.noValueMask, 0b0000'1011'00u) << "channels 2, 3 and 5 have no value";
  EXPECT_FALSE(record.hasValue(2));
  EXPECT_TRUE(record.hasValue(4));
  EXPECT_EQ(record.Hour, 14);
  EXPECT_EQ(record.Minute, 5);
  EXPECT_EQ(record.Second, 9);
  EXPECT_EQ(record.year(), 2009);
  EXPECT_EQ(record.Month, 7);
  EXPECT_EQ(record.Day, 3);

  raw[23] = 0x00;
  raw[27] = 0x00;
  const RecorderRecord same = decodeRecord(raw);
  EXPECT_EQ(same.Channel, record.Channel);
  EXPECT_EQ(same.Day, record.Day);
}

// The byte is added to 1792: 0xD9 is 217, hence 2009 in the record above.
TEST(DecodeRecordTest, YearSpansFrom1792To2047) {
  std::uint8_t raw[kRecordSize] = {};
  EXPECT_EQ(decodeRecord(raw).year(), 1792);
  raw[kYearByteOffset] = 0xFF;
  EXPECT_EQ(decodeRecord(raw).year(), 2047);
}

TEST(MonthNameTest, NamesTwelveMonthsAndMarksTheRest) {
  EXPECT_EQ(monthName(0), "   ");
  EXPECT_EQ(monthName(1), "Jan");
  EXPECT_EQ(monthName(12), "Dec");
  // The counter is an int because a std::uint8_t would wrap at 255 and never end the loop.
  for (int month = 13; month < 256; ++month) {
    EXPECT_EQ(monthName(static_cast<std::uint8_t>(month)), "???") << month;
  }
}

}  // namespace
}  // namespace recorder
