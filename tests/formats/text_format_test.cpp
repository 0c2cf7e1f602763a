#include "formats/text_format.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "recorder/record_encoder.h"
#include "tests/support/reference_converter.h"

namespace formats {
namespace detail {
void PrintTo(const LineFormatter& formatter, std::ostream* os) { *os << formatter.name; }
}  // namespace detail

namespace {

using Record = recorder::encoding::RawRecord;

std::string lineOf(const Record& raw) {
  char out[formats::kRecordLineScratch];
  return std::string(out, formats::formatRecordLine(raw.data(), out));
}

using recorder::encoding::kWorkedExampleRecord;  // the format documentation's example

TEST(TextFormatTest, WorkedExample) {
  EXPECT_EQ(
      formats::formatHeaderLine(recorder::encoding::kTypicalHeader),
      "      1       2       3     200       0     255      10      20      30      40      50"
      "\r\n");
  EXPECT_EQ(lineOf(kWorkedExampleRecord),
            "   12.3    -4.5     0.0     0.0  3276.7     0.0     0.0    25.6    -0.1   466.0"
            "  14: 5: 9  2009-Jul- 3\r\n");
}

TEST(TextFormatTest, LineLengthsWithCrLf) {
  EXPECT_EQ(formats::formatHeaderLine(recorder::RecorderHeader{}).size(), formats::kHeaderLineSize);
  EXPECT_EQ(lineOf(kWorkedExampleRecord).size(), formats::kTypicalRecordLineSize);
}

// Every formatter this build has and this processor runs (the portable one,
// the vector ones), each held to the same expectations, line by line.
class LineFormatterTest : public testing::TestWithParam<detail::LineFormatter> {
 protected:
  void SetUp() override {
    if (*GetParam().missingHere != '\0') {
      GTEST_SKIP() << "the " << GetParam().name << " formatter is not tested here: this "
                   << "processor lacks " << GetParam().missingHere;
    }
  }

  std::string lineOf(const Record& raw) const {
    char out[formats::kRecordLineScratch];
    return std::string(out, GetParam().format(raw.data(), 1, out));
  }
};

INSTANTIATE_TEST_SUITE_P(, LineFormatterTest, testing::ValuesIn(detail::lineFormatters()),
                         [](const auto& info) { return std::string(info.param.name); });

// Every sample in every channel, rendered the way the recorder's data has
// always been shown: the value as single precision, times 0.1 in extended
// precision, stored back as single precision, printed "%6.1f".
TEST_P(LineFormatterTest, EverySampleMatchesTheFloatingPointRenderingInEveryChannel) {
  Record raw = kWorkedExampleRecord;
  for (unsigned bits = 0; bits < 65536; ++bits) {
    const auto high = static_cast<std::uint8_t>(bits >> 8);
    const auto low = static_cast<std::uint8_t>(bits);
    for (std::size_t channel = 0; channel < recorder::kChannelCount; ++channel) {
      raw[2 * channel] = high;
      raw[2 * channel + 1] = low;
    }
    float value = 0.0f;
    if (high != 0x80) {
      value = static_cast<float>(bits);
      if (value >= 32768.0f) value -= 65536.0f;
    }
    value = static_cast<float>(value * 0.1L);
    char field[16];
    std::snprintf(field, sizeof field, "  %6.1f", static_cast<double>(value));
    std::string samples = field + 1;
    for (std::size_t channel = 1; channel < recorder::kChannelCount; ++channel) samples += field;
    ASSERT_EQ(lineOf(raw), samples + "  14: 5: 9  2009-Jul- 3\r\n")
        << "sample 0x" << std::hex << bits;
  }
}

TEST_P(LineFormatterTest, RandomRecordsMatchTheReference) {
  std::mt19937 rng(20261215);
  Record raw{};
  for (int n = 0; n < 200000; ++n) {
    for (auto& byte : raw) byte = static_cast<std::uint8_t>(rng());
    ASSERT_EQ(lineOf(raw), testing_support::referenceRecordLine(raw.data())) << "record " << n;
  }
}

// Records of typical widths, as real data has them, with now and then a wide
// sample or a clock field of 100 or more: lines of both kinds in every place
// of the block formatter's groups.
void fillMostlyTypical(std::vector<std::uint8_t>& records, std::mt19937& rng) {
  const auto rare = [&] { return rng() % 16 == 0; };
  for (std::size_t at = 0; at < records.size(); at += recorder::kRecordSize) {
    std::uint8_t* const raw = records.data() + at;
    for (std::size_t byte = 0; byte < recorder::kRecordSize; ++byte)
      raw[byte] = static_cast<std::uint8_t>(rng());
    for (std::size_t channel = 0; channel < recorder::kChannelCount; ++channel) {
      if (rare()) continue;  // any value: wide, or without value, now and then
      recorder::encoding::putSample(raw + 2 * channel, static_cast<int>(rng() % 19999) - 9999);
    }
    for (const std::size_t field : {recorder::kHourOffset, recorder::kMinuteOffset,
                                    recorder::kSecondOffset, recorder::kDayOffset}) {
      if (!rare()) raw[field] = static_cast<std::uint8_t>(rng() % 100);
    }
  }
}

// The vector formatters take records in groups; every count of leftover
// records and wide fields in every position of a group must come out as line
// by line.
TEST_P(LineFormatterTest, BlocksOfRecordsMatchTheReference) {
  std::mt19937 rng(15122026);
  const std::pair<const char*, void (*)(std::vector<std::uint8_t>&, std::mt19937&)> kinds[] = {
      {"random bytes",
       [](std::vector<std::uint8_t>& records, std::mt19937& r) {
         for (auto& byte : records) byte = static_cast<std::uint8_t>(r());
       }},
      {"mostly typical widths", fillMostlyTypical},
  };
  for (const auto& [kind, fill] : kinds) {
    for (std::size_t count : {0, 1, 2, 3, 4, 5, 7, 8, 9, 1001, 20000}) {
      std::vector<std::uint8_t> records(count * recorder::kRecordSize);
      fill(records, rng);
      std::string expected;
      for (std::size_t i = 0; i < count; ++i) {
        expected +=
            testing_support::referenceRecordLine(records.data() + i * recorder::kRecordSize);
      }
      std::vector<char> text(count * formats::kMaxRecordLineSize + formats::kRecordLineScratch);
      char* const end = GetParam().format(records.data(), count, text.data());
      ASSERT_EQ(std::string(text.data(), end), expected) << kind << ", " << count << " records";
    }
  }
}

TEST(TextFormatTest, WideFieldsShiftTheColumnsAfterThem) {
  struct Case {
    const char* what;
    std::size_t offset;
    std::uint8_t high, low;
    std::size_t extra;  // characters beyond the typical line
  };
  const Case cases[] = {
      {"-999.9 fits", 0, 0xD8, 0xF1, 0},         {"-1000.0 widens", 0, 0xD8, 0xF0, 1},
      {"0x8000 has no value", 0, 0x80, 0x00, 0}, {"-3251.2 widens", 18, 0x81, 0x00, 1},
      {"3276.7 fits", 18, 0x7F, 0xFF, 0},
  };
  for (const Case& c : cases) {
    Record raw = kWorkedExampleRecord;
    raw[c.offset] = c.high;
    raw[c.offset + 1] = c.low;
    EXPECT_EQ(lineOf(raw).size(), formats::kTypicalRecordLineSize + c.extra) << c.what;
  }
  Record raw = kWorkedExampleRecord;
  raw[recorder::kHourOffset] = 100;
  raw[recorder::kSecondOffset] = 255;
  raw[recorder::kDayOffset] = 200;
  EXPECT_EQ(lineOf(raw).substr(79), "  100: 5:255  2009-Jul-200\r\n");
}

TEST(TextFormatTest, DateFields) {
  struct Case {
    std::uint8_t yearByte, month, day;
    const char* tail;
  };
  const Case cases[] = {
      {0xD9, 0, 3, "2009-   - 3\r\n"},  // month 0 is blank
      {0xD9, 12, 31, "2009-Dec-31\r\n"},
      {0xD9, 13, 1, "2009-?\?\?- 1\r\n"},  // no such month, the column keeps its width
      {0xFF, 255, 0, "2047-?\?\?- 0\r\n"},
      {0x00, 1, 99, "1792-Jan-99\r\n"},
  };
  for (const Case& c : cases) {
    Record raw = kWorkedExampleRecord;
    raw[recorder::kYearByteOffset] = c.yearByte;
    raw[recorder::kMonthOffset] = c.month;
    raw[recorder::kDayOffset] = c.day;
    const std::string line = lineOf(raw);
    EXPECT_EQ(line.substr(line.size() - 13), c.tail);
  }
}

TEST(TextFormatTest, HeaderShowsElevenBytesAndNeverTheTwelfth) {
  recorder::RecorderHeader header;
  header.bytes.fill(255);
  header.bytes[11] = 7;
  std::string expected = "    255";
  for (int i = 1; i < 11; ++i) expected += "     255";
  EXPECT_EQ(formats::formatHeaderLine(header), expected + "\r\n");
}

}  // namespace
}  // namespace formats
