// The format table's rows and the record selection every format shares: a
// time range gives each format the records it keeps, and nothing else.
#include "formats/format_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "formats/record_selection.h"
#include "recorder/record_encoder.h"

namespace formats {
namespace {

// Builds one raw record whose ten samples follow from the seed: seed 3 stores 30 to 39, two bytes
// each. Seeds 1 to 8 share no sample value, so a wrongly kept or dropped record changes the
// samples in the text and not just its time.
std::vector<std::uint8_t> recordAt(int year, int month, int day, int hour, int minute, int second,
                                   int seed) {
  recorder::encoding::RawRecord r{};
  for (int i = 0; i < 10; ++i) recorder::encoding::putSample(&r[2 * i], seed * 10 + i);
  recorder::encoding::putDateTime(r.data(), year, month, day, hour, minute, second);
  return {r.begin(), r.end()};
}

std::string formatted(const formats::RecordFormat& format, const std::vector<std::uint8_t>& records,
                      formats::RecordTally& tally) {
  const std::size_t count = records.size() / recorder::kRecordSize;
  // Sized for every record passed in, before any selection; the pointer returned by formatRecords,
  // not this size, decides how much of the buffer is text.
  std::string text(format.bufferSize(count), '\0');
  const char* end = format.formatRecords(records.data(), count, text.data(), tally);
  return std::string(static_cast<const char*>(text.data()), end);
}

TEST(FormatTableTest, EachRowIsAFormatOfItsOwn) {
  std::set<std::string_view> names, extensions;
  for (const formats::OutputFormat& format : formats::outputFormats()) {
    EXPECT_TRUE(names.insert(format.name).second) << format.name << " twice";
    EXPECT_TRUE(extensions.insert(format.extension).second) << format.extension << " twice";
    EXPECT_TRUE(format.extension.starts_with(".")) << format.name;
    // Compares addresses: the lookup has to return the table's own row, not an equal copy.
    EXPECT_EQ(formats::outputFormatNamed(format.name), &format);
    // A format with cells has a delimiter that no option is needed to make right.
    if (format.delimiter != '\0') {
      formats::CsvOptions layout;
      layout.delimiter = format.delimiter;
      EXPECT_EQ(formats::csvOptionsProblem(layout), "") << format.name;
    }
    EXPECT_NE(makeFormat(format, formats::FormatRequest{}), nullptr) << format.name;
  }
  EXPECT_EQ(formats::outputFormats().front().name, "text") << "the default";
  EXPECT_EQ(formats::outputFormatNamed("xml"), nullptr);
}

// Records before, at, inside, at the end of and after the range, and two
// without a real moment (29 February 2009, hour 24), in no order of time.
TEST(RecordSelectionTest, EveryFormatIsGivenTheRecordsTheRangeKeeps) {
  // Both ends belong to the range: the records at 14:05:09 and 14:05:11 are expected to be kept,
  // those at 14:05:08 and 14:05:12 are not.
  const recorder::TimeRange range(recorder::DateTime{2009, 7, 3, 14, 5, 9},
                                  recorder::DateTime{2009, 7, 3, 14, 5, 11});
  std::vector<std::uint8_t> all, kept;
  const struct {
    std::vector<std::uint8_t> record;
    bool keep;
  } records[] = {
      {recordAt(2009, 7, 3, 14, 5, 10, 1), true},   {recordAt(2009, 7, 3, 14, 5, 8, 2), false},
      {recordAt(2009, 2, 29, 14, 5, 10, 3), false}, {recordAt(2009, 7, 3, 14, 5, 9, 4), true},
      {recordAt(2009, 7, 3, 14, 5, 12, 5), false},  {recordAt(2009, 7, 3, 24, 5, 10, 6), false},
      {recordAt(2009, 7, 3, 14, 5, 11, 7), true},   {recordAt(2010, 1, 1, 0, 0, 0, 8), false},
  };
  for (const auto& r : records) {
    all.insert(all.end(), r.record.begin(), r.record.end());
    // Kept records stay in input order, here seconds 10, 9, 11, so a format that sorted by time
    // would fail the text comparison.
    if (r.keep) kept.insert(kept.end(), r.record.begin(), r.record.end());
  }
  for (const formats::OutputFormat& format : formats::outputFormats()) {
    formats::FormatRequest whole;
    whole.layout.delimiter = format.delimiter != '\0' ? format.delimiter : ',';
    // Copied once the delimiter is set, so the two requests differ in the range alone and any
    // difference in text comes from the selection.
    formats::FormatRequest ranged = whole;
    ranged.range = range;
    formats::RecordTally expected;
    const std::string text = formatted(*makeFormat(format, whole), kept, expected);
    formats::RecordTally tally;
    const auto selecting = makeFormat(format, ranged);
    EXPECT_EQ(formatted(*selecting, all, tally), text) << format.name;
    EXPECT_EQ(tally.written, 3u) << format.name;
    // Each of the eight records is counted once: 3 written, 2 invalid, 3 outside. The 29 February
    // record would also lie before the range, but counts as invalid only.
    EXPECT_EQ(tally.invalidTimestamps, 2u) << format.name << ": left out, and counted";
    EXPECT_EQ(tally.outsideRange, 3u) << format.name;
    EXPECT_EQ(selecting->leastTextSize(8), 0u) << format.name << ": a range may keep nothing";
  }
}

TEST(RecordSelectionTest, WithoutARangeTheFormatIsItself) {
  for (const formats::OutputFormat& format : formats::outputFormats()) {
    auto made = format.make(formats::FormatRequest{});
    // Taken before the move empties made. The format is still alive while selecting runs, so a
    // wrapper around it would have a different address and fail the comparison.
    const formats::RecordFormat* itself = made.get();
    EXPECT_EQ(formats::selecting(std::move(made), recorder::TimeRange{}).get(), itself)
        << format.name;
  }
}

}  // namespace
}  // namespace formats
