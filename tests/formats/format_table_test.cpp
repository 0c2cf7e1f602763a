// The format table's rows and the record selection every format shares: a
// time range gives each format the records it keeps, and nothing else.
#include "formats/format_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "formats/record_selection.h"
#include "recorder/record_encoder.h"

namespace recorder {
namespace {

std::vector<std::uint8_t> recordAt(int year, int month, int day, int hour, int minute, int second,
                                   int seed) {
  encoding::RawRecord r{};
  for (int i = 0; i < 10; ++i) encoding::putSample(&r[2 * i], seed * 10 + i);
  encoding::putDateTime(r.data(), year, month, day, hour, minute, second);
  return {r.begin(), r.end()};
}

std::string formatted(const RecordFormat& format, const std::vector<std::uint8_t>& records,
                      RecordTally& tally) {
  const std::size_t count = records.size() / kRecordSize;
  std::string text(format.bufferSize(count), '\0');
  const char* end = format.formatRecords(records.data(), count, text.data(), tally);
  return std::string(static_cast<const char*>(text.data()), end);
}

TEST(FormatTableTest, EachRowIsAFormatOfItsOwn) {
  std::set<std::string_view> names, extensions;
  for (const OutputFormat& format : outputFormats()) {
    EXPECT_TRUE(names.insert(format.name).second) << format.name << " twice";
    EXPECT_TRUE(extensions.insert(format.extension).second) << format.extension << " twice";
    EXPECT_TRUE(format.extension.starts_with(".")) << format.name;
    EXPECT_EQ(outputFormatNamed(format.name), &format);
    // A format with cells has a delimiter that no option is needed to make right.
    if (format.delimiter != '\0') {
      CsvOptions layout;
      layout.delimiter = format.delimiter;
      EXPECT_EQ(csvOptionsProblem(layout), "") << format.name;
    }
    EXPECT_NE(makeFormat(format, FormatRequest{}), nullptr) << format.name;
  }
  EXPECT_EQ(outputFormats().front().name, "text") << "the default";
  EXPECT_EQ(outputFormatNamed("xml"), nullptr);
}

// Records before, at, inside, at the end of and after the range, and two
// without a real moment (29 February 2009, hour 24), in no order of time.
TEST(RecordSelectionTest, EveryFormatIsGivenTheRecordsTheRangeKeeps) {
  const TimeRange range(DateTime{2009, 7, 3, 14, 5, 9}, DateTime{2009, 7, 3, 14, 5, 11});
  std::vector<std::uint8_t> all, kept;
  const struct {
    std::vector<std::uint8_t> record;
    bool keep;
  } records[] = {
      {recordAt(2009, 7, 3, 14, 5, 10, 1), true},  {recordAt(2009, 7, 3, 14, 5, 8, 2), false},
      {recordAt(2009, 2, 29, 14, 5, 10, 3), false}, {recordAt(2009, 7, 3, 14, 5, 9, 4), true},
      {recordAt(2009, 7, 3, 14, 5, 12, 5), false},  {recordAt(2009, 7, 3, 24, 5, 10, 6), false},
      {recordAt(2009, 7, 3, 14, 5, 11, 7), true},   {recordAt(2010, 1, 1, 0, 0, 0, 8), false},
  };
  for (const auto& r : records) {
    all.insert(all.end(), r.record.begin(), r.record.end());
    if (r.keep) kept.insert(kept.end(), r.record.begin(), r.record.end());
  }
  for (const OutputFormat& format : outputFormats()) {
    FormatRequest whole;
    whole.layout.delimiter = format.delimiter != '\0' ? format.delimiter : ',';
    FormatRequest ranged = whole;
    ranged.range = range;
    RecordTally expected;
    const std::string text = formatted(*makeFormat(format, whole), kept, expected);
    RecordTally tally;
    const auto selecting = makeFormat(format, ranged);
    EXPECT_EQ(formatted(*selecting, all, tally), text) << format.name;
    EXPECT_EQ(tally.written, 3u) << format.name;
    EXPECT_EQ(tally.invalidTimestamps, 2u) << format.name << ": left out, and counted";
    EXPECT_EQ(tally.outsideRange, 3u) << format.name;
    EXPECT_EQ(selecting->leastTextSize(8), 0u) << format.name << ": a range may keep nothing";
  }
}

TEST(RecordSelectionTest, WithoutARangeTheFormatIsItself) {
  for (const OutputFormat& format : outputFormats()) {
    auto made = format.make(FormatRequest{});
    const RecordFormat* itself = made.get();
    EXPECT_EQ(selecting(std::move(made), TimeRange{}).get(), itself) << format.name;
  }
}

}  // namespace
}  // namespace recorder
