// CSV and TSV rows checked against a slow reference written for obviousness:
// snprintf for the numbers and the C library's timegm() to tell a real date
// and time from fields that only look like one.
#include "formats/csv_format.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "convert/converter.h"
#include "formats/record_selection.h"
#include "formats/simd/features.h"
#include "formats/text_format.h"
#include "recorder/record_encoder.h"
#include "tests/support/test_support.h"

namespace formats {

// Found by GoogleTest through the type's namespace, to name the parameter.
void PrintTo(formats::CsvRows rows, std::ostream* os) {
  *os << (rows == formats::CsvRows::Table ? "Table" : "Fastest");
}

namespace {

using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;

// --- the reference --------------------------------------------------------

// The fields are a real moment when the standard library's calendar takes
// the date (31 April is none, 29 February only in leap years) and the time
// lies within a day.
bool referenceIsReal(int year, int month, int day, int hour, int minute, int second) {
  // Building the date checks nothing: month 13 or day 255 is stored as it is, and only ok() below
  // tells whether the calendar has such a day.
  const std::chrono::year_month_day date{std::chrono::year{year},
                                         std::chrono::month{static_cast<unsigned>(month)},
                                         std::chrono::day{static_cast<unsigned>(day)}};
  return date.ok() && hour >= 0 && hour < 24 && minute >= 0 && minute < 60 && second >= 0 &&
         second < 60;
}

// What the reference counted, under the same rules as the converter's tally, so that the
// whole-file test can compare the two number by number. Samples are counted in returned rows only,
// whereas invalid also takes in records that a range then leaves out.
struct ReferenceCounts {
  std::uint64_t written = 0, samplesWithoutValue = 0, invalid = 0, outside = 0;
};

// One row (with CR LF) of the 28 bytes at r, or "" when range leaves it out.
std::string referenceRow(const unsigned char* r, const formats::CsvOptions& o,
                         const recorder::TimeRange& range, ReferenceCounts& counts) {
  // The year is one byte counted from 1792: 217 gives 2009, and 255 gives 2047, the last year a
  // record can hold. Bytes 23 and 27 of the record are not read here.
  const int year = 1792 + r[24], month = r[25], day = r[26], hour = r[20], minute = r[21],
            second = r[22];
  const bool real = referenceIsReal(year, month, day, hour, minute, second);
  // Counted before the range is looked at, so a record without a real moment is reported as
  // invalid even when no row is written for it.
  counts.invalid += real ? 0 : 1;
  char buffer[64];
  const std::optional<recorder::DateTime>& from = range.from();
  const std::optional<recorder::DateTime>& to = range.to();
  if (from || to) {
    // A record without a real moment cannot be placed before, in or after the range. It is
    // dropped, but not added to outside, which keeps the two counts apart.
    if (!real) return "";
    // Digits of fixed width, largest unit first, make the order of the texts the order of the
    // times: 20090703140509 sorts before 20090703140510. Without the leading zeros, month 10 would
    // sort before month 9.
    std::snprintf(buffer, sizeof buffer, "%04d%02d%02d%02d%02d%02d", year, month, day, hour, minute,
                  second);
    const auto limit = [&](const recorder::DateTime& t) {
      char text[32];
      std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", t.year, t.month, t.day, t.hour,
                    t.minute, t.second);
      return std::string(text);
    };
    // Either end may be absent and then limits nothing. Both comparisons are strict, so a record
    // exactly at from or at to is kept. The char array is compared with a std::string, hence by
    // content and not by address.
    if ((from && buffer < limit(*from)) || (to && buffer > limit(*to))) {
      ++counts.outside;
      return "";
    }
  }
  std::string row;
  // Split columns show the fields as stored, without leading zeros and even when they are no real
  // moment. In the ISO layout such a record leaves row empty here, so the finished row starts with
  // the delimiter.
  if (o.time == formats::TimeColumns::Split) {
    std::snprintf(buffer, sizeof buffer, "%d%c%d%c%d%c%d%c%d%c%d", year, o.delimiter, month,
                  o.delimiter, day, o.delimiter, hour, o.delimiter, minute, o.delimiter, second);
    row = buffer;
  } else if (real) {
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d", year, month, day, hour,
                  minute, second);
    row = buffer;
  }
  for (int channel = 0; channel < 10; ++channel) {
    // Put before each channel, the delimiter also separates the first sample from the time
    // columns, and none is left over at the end of the row.
    row += o.delimiter;
    const unsigned char high = r[2 * channel], low = r[2 * channel + 1];
    // The high byte alone decides, whatever the low byte is: 0x8000 to 0x80FF, or -32768 to
    // -32513, all mean no value. The lowest sample that is shown is therefore 0x8100, or -3251.2.
    if (high == 0x80) {
      row += o.missing;
      ++counts.samplesWithoutValue;
      continue;
    }
    // Samples are big-endian two's complement in tenths. The bytes FF D3 give 0xFFD3, which the
    // cast turns from 65491 into -45, printed as -4.5.
    const int value = static_cast<std::int16_t>(high << 8 | low);
    std::snprintf(buffer, sizeof buffer, "%.1f", value / 10.0);
    std::string number = buffer;
    // "%.1f" gives exactly one point in the C locale, so find() has a position to return; 466.0
    // becomes 466,0.
    if (o.decimalMark == ',') number[number.find('.')] = ',';
    row += number;
  }
  // Reached only by rows that are returned, so written is the number of rows in the text.
  ++counts.written;
  return row + "\r\n";
}

// Builds the whole expected file in memory: the optional comment line, the column names, then the
// rows from byte 12 on. The counts of all rows add up in the caller's struct, which has to start
// at zero.
std::string referenceCsv(const std::string& bytes, const formats::CsvOptions& o,
                         const recorder::TimeRange& range, ReferenceCounts& counts) {
  std::string text;
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  if (o.headerComment) {
    text += "# header: ";
    for (int i = 0; i < 11; ++i) {
      if (i > 0) text += o.delimiter;
      // A file that ends inside the header still gets eleven numbers; those it lacks are written
      // as 0 and data is not read past its end.
      text += std::to_string(i < static_cast<int>(bytes.size()) ? data[i] : 0);
    }
    text += "\r\n";
  }
  std::string names =
      o.time == formats::TimeColumns::Split ? "year,month,day,hour,minute,second" : "timestamp";
  for (int i = 0; i < 10; ++i) names += ",ch" + std::to_string(i);
  // The names are joined with commas first and the commas exchanged afterwards, which works
  // because no column name contains one.
  for (char& c : names) c = c == ',' ? o.delimiter : c;
  text += names + "\r\n";
  // The sizes are unsigned, so without the test for 12 a shorter file would wrap round to a huge
  // number of records. The division drops an unfinished last record: 40 bytes hold one record, and
  // so do 67.
  const std::size_t records = bytes.size() < 12 ? 0 : (bytes.size() - 12) / 28;
  for (std::size_t n = 0; n < records; ++n)
    text += referenceRow(data + 12 + 28 * n, o, range, counts);
  return text;
}

// --- helpers --------------------------------------------------------------

// The record of the worked example: 12.3, -4.5, four samples without value
// or zero, 3276.7, 25.6, -0.1, 466.0 at 2009-07-03 14:05:09.
const std::vector<std::uint8_t> kExample(recorder::encoding::kWorkedExampleRecord.begin(),
                                         recorder::encoding::kWorkedExampleRecord.end());

// The worked example's samples under another date and time. The fields may be impossible, such as
// month 13 or hour 255; the timestamp tests rely on their reaching the record unchanged.
std::vector<std::uint8_t> recordAt(int year, int month, int day, int hour, int minute, int second) {
  std::vector<std::uint8_t> r = kExample;
  recorder::encoding::putDateTime(r.data(), year, month, day, hour, minute, second);
  return r;
}

// Formats all the records in one call, as the converter does with a block. The buffer has the size
// the format itself asks for, and the returned end cuts off what was not used. The tally starts
// fresh on each call, so tallyOut receives the counts of these records alone.
std::string rowOf(const formats::RecordFormat& format, const std::vector<std::uint8_t>& records,
                  formats::RecordTally* tallyOut = nullptr) {
  const std::size_t count = records.size() / recorder::kRecordSize;
  std::string buffer(format.bufferSize(count), '\0');
  formats::RecordTally tally;
  const char* end = format.formatRecords(records.data(), count, buffer.data(), tally);
  if (tallyOut) *tallyOut = tally;
  return std::string(static_cast<const char*>(buffer.data()), end);
}

// The header comment and the line end keep their defaults; a test that needs others sets them on
// the result.
formats::CsvOptions csvWith(char delimiter, char decimalMark, std::string missing,
                            formats::TimeColumns time) {
  formats::CsvOptions o;
  o.delimiter = delimiter;
  o.decimalMark = decimalMark;
  o.missing = std::move(missing);
  o.time = time;
  return o;
}

// --- rows -----------------------------------------------------------------

TEST(CsvRowTest, WorkedExampleInEachLayout) {
  const struct {
    const char* what;
    formats::CsvOptions options;
    const char* row;
  } cases[] = {
      {"csv", csvWith(',', '.', "", formats::TimeColumns::Iso),
       "2009-07-03T14:05:09,12.3,-4.5,,,3276.7,,0.0,25.6,-0.1,466.0\r\n"},
      {"tsv", csvWith('\t', '.', "", formats::TimeColumns::Iso),
       "2009-07-03T14:05:09\t12.3\t-4.5\t\t\t3276.7\t\t0.0\t25.6\t-0.1\t466.0\r\n"},
      {"decimal comma", csvWith(';', ',', "", formats::TimeColumns::Iso),
       "2009-07-03T14:05:09;12,3;-4,5;;;3276,7;;0,0;25,6;-0,1;466,0\r\n"},
      {"missing marker", csvWith(',', '.', "NaN", formats::TimeColumns::Iso),
       "2009-07-03T14:05:09,12.3,-4.5,NaN,NaN,3276.7,NaN,0.0,25.6,-0.1,466.0\r\n"},
      {"marker longer than a cell",
       csvWith(',', '.', "no value recorded", formats::TimeColumns::Iso),
       "2009-07-03T14:05:09,12.3,-4.5,no value recorded,no value recorded,3276.7,"
       "no value recorded,0.0,25.6,-0.1,466.0\r\n"},
      {"split time", csvWith(',', '.', "-9999", formats::TimeColumns::Split),
       "2009,7,3,14,5,9,12.3,-4.5,-9999,-9999,3276.7,-9999,0.0,25.6,-0.1,466.0\r\n"},
  };
  for (const auto& c : cases) {
    // The options are checked first, so that each expected row belongs to a layout the program
    // accepts.
    ASSERT_EQ(formats::csvOptionsProblem(c.options), "") << c.what;
    formats::RecordTally tally;
    EXPECT_EQ(rowOf(formats::CsvFormat(c.options), kExample, &tally), c.row) << c.what;
    EXPECT_EQ(tally.written, 1u) << c.what;
    // Channels 2, 3 and 5 have no value. Channel 6 is a true zero, shown as 0.0 and not counted.
    EXPECT_EQ(tally.samplesWithoutValue, 3u) << c.what;
    EXPECT_EQ(tally.invalidTimestamps, 0u) << c.what;
  }
}

// Each way of assembling rows: the fastest this processor runs (the vector
// rows where it has them) and the table's. Where the processor lacks the
// vector rows, the fastest are the table's, so they are reported as not
// tested here instead of passing as a second run of the table.
class CsvRowsTest : public testing::TestWithParam<formats::CsvRows> {
 protected:
  void SetUp() override {
    // avx512MissingHere() gives an empty text when the processor lacks nothing, and otherwise the
    // words that end the skip message. The table's rows need no such check and run everywhere.
    if (GetParam() == formats::CsvRows::Fastest && *formats::avx512MissingHere() != '\0') {
      GTEST_SKIP() << "the CSV's vector rows are not tested here: this processor lacks "
                   << formats::avx512MissingHere();
    }
  }
};

// With an empty prefix the tests are named after the suite and the lambda's text alone. GoogleTest
// wants these names unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(, CsvRowsTest,
                         testing::Values(formats::CsvRows::Fastest, formats::CsvRows::Table),
                         [](const auto& info) {
                           return std::string(info.param == formats::CsvRows::Table ? "Table"
                                                                                    : "Fastest");
                         });

// Every value in every channel (a row of ten equal samples: all shown, or all
// without value), with each decimal mark and each row end, in rows with and
// without a timestamp, by each way of assembling rows. Compared row by row: a
// difference in one row of a 5 MB text is then a short message.
TEST_P(CsvRowsTest, EverySampleValueAsTheReferenceWritesIt) {
  std::vector<std::uint8_t> records;
  for (unsigned bits = 0; bits < 65536; ++bits) {
    // Every third record gets 29 February 2009, which does not exist, so its row has no timestamp
    // and is 19 characters shorter. Rows with and without one thus follow each other closely, in
    // the same call.
    std::vector<std::uint8_t> r = bits % 3 == 0 ? recordAt(2009, 2, 29, 14, 5, 9) : kExample;
    for (std::size_t channel = 0; channel < recorder::kChannelCount; ++channel) {
      r[2 * channel] = static_cast<std::uint8_t>(bits >> 8);
      r[2 * channel + 1] = static_cast<std::uint8_t>(bits);
    }
    records.insert(records.end(), r.begin(), r.end());
  }
  const formats::CsvRows code = GetParam();
  {
    for (const char mark : {'.', ','}) {
      // Mark, delimiter and line end change together: a point goes with commas and CR LF, a comma
      // with semicolons and LF. The delimiter must differ from the mark, or 12,3 would read as two
      // cells.
      formats::CsvOptions options =
          csvWith(mark == '.' ? ',' : ';', mark, "", formats::TimeColumns::Iso);
      options.lineEnd = mark == '.' ? formats::LineEnd::CrLf : formats::LineEnd::Lf;
      const std::string rows = rowOf(formats::CsvFormat(options, code), records);
      ReferenceCounts counts;
      std::size_t at = 0;
      for (unsigned bits = 0; bits < 65536; ++bits) {
        std::string expected =
            referenceRow(records.data() + bits * recorder::kRecordSize, options, {}, counts);
        // The reference ends every row in CR LF. Erasing the one character at size - 2 takes out
        // the CR and leaves the LF.
        if (options.lineEnd == formats::LineEnd::Lf) expected.erase(expected.size() - 2, 1);
        // Stops at the first difference. Every row before this one matched in full, so at is still
        // a position inside rows or at its end, and substr() cannot throw.
        ASSERT_EQ(rows.substr(at, expected.size()), expected)
            << "sample 0x" << std::hex << bits << ", decimal mark " << mark << ", table rows "
            << (code == formats::CsvRows::Table);
        at += expected.size();
      }
      // Catches text left over after the last expected row, which the comparisons in the loop
      // would not see.
      EXPECT_EQ(at, rows.size());
    }
  }
}

TEST(CsvRowTest, TimestampIsEmptyUnlessTheFieldsAreARealMoment) {
  const struct {
    int year, month, day, hour, minute, second;
    const char* cell;  // the timestamp cell
  } cases[] = {
      {2009, 7, 3, 14, 5, 9, "2009-07-03T14:05:09"},
      {1792, 1, 1, 0, 0, 0, "1792-01-01T00:00:00"},  // the earliest the recorder can store
      {2047, 12, 31, 23, 59, 59, "2047-12-31T23:59:59"},
      {2009, 0, 3, 14, 5, 9, ""},   // month 0: the text prints a blank month
      {2009, 13, 3, 14, 5, 9, ""},  // no 13th month
      {2009, 4, 31, 0, 0, 0, ""},   // 31 April
      {2009, 4, 30, 0, 0, 0, "2009-04-30T00:00:00"},
      {2009, 7, 0, 0, 0, 0, ""},                      // day 0
      {2008, 2, 29, 0, 0, 0, "2008-02-29T00:00:00"},  // leap year
      {2009, 2, 29, 0, 0, 0, ""},
      {1900, 2, 29, 0, 0, 0, ""},                     // a century is no leap year ...
      {2000, 2, 29, 0, 0, 0, "2000-02-29T00:00:00"},  // ... unless divisible by 400
      {2009, 7, 3, 24, 0, 0, ""},
      {2009, 7, 3, 23, 60, 0, ""},
      {2009, 7, 3, 23, 59, 60, ""},  // no leap seconds in a recorder's clock
      {2009, 7, 3, 255, 255, 255, ""},
  };
  const formats::CsvFormat format{formats::CsvOptions{}};
  for (const auto& c : cases) {
    const auto record = recordAt(c.year, c.month, c.day, c.hour, c.minute, c.second);
    formats::RecordTally tally;
    const std::string row = rowOf(format, record, &tally);
    // A row without a timestamp starts with the comma itself, so find() gives 0 and the cell is
    // the empty string.
    EXPECT_EQ(row.substr(0, row.find(',')), c.cell) << row;
    EXPECT_EQ(tally.invalidTimestamps, *c.cell ? 0u : 1u) << row;
    // The reference has to agree with this handwritten table as well, since the whole-file test
    // takes its word on which dates are real.
    EXPECT_EQ(referenceIsReal(c.year, c.month, c.day, c.hour, c.minute, c.second), *c.cell != 0)
        << "the reference disagrees on " << row;
  }
}

TEST(CsvRowTest, SplitTimeKeepsFieldsThatAreNoRealMoment) {
  const formats::CsvFormat format(csvWith(',', '.', "", formats::TimeColumns::Split));
  // The first 24 characters are the six time fields and the start of the first sample, 12.3; day
  // 255 and hour 200 are written out as they are.
  EXPECT_EQ(rowOf(format, recordAt(2047, 0, 255, 200, 60, 99)).substr(0, 24),
            "2047,0,255,200,60,99,12.");
}

TEST(CsvRowTest, TimeRangeKeepsItsEndsAndCountsWhatItLeavesOut) {
  const recorder::TimeRange range(recorder::DateTime{2009, 7, 3, 14, 5, 9},
                                  recorder::DateTime{2009, 7, 3, 14, 5, 10});
  std::vector<std::uint8_t> records;
  for (const auto& r : {recordAt(2009, 7, 3, 14, 5, 8), recordAt(2009, 7, 3, 14, 5, 9),
                        recordAt(2009, 2, 29, 14, 5, 9),  // no real moment: left out
                        recordAt(2009, 7, 3, 14, 5, 10), recordAt(2009, 7, 3, 14, 5, 11),
                        recordAt(2010, 1, 1, 0, 0, 0)}) {
    records.insert(records.end(), r.begin(), r.end());
  }
  formats::RecordTally tally;
  // The range is not part of CsvFormat: selecting() wraps the format and leaves records out, and
  // rowOf() uses the result like any other format.
  const std::string rows =
      rowOf(*formats::selecting(std::make_unique<formats::CsvFormat>(formats::CsvOptions{}), range),
            records, &tally);
  EXPECT_EQ(rows,
            "2009-07-03T14:05:09,12.3,-4.5,,,3276.7,,0.0,25.6,-0.1,466.0\r\n"
            "2009-07-03T14:05:10,12.3,-4.5,,,3276.7,,0.0,25.6,-0.1,466.0\r\n");
  EXPECT_EQ(tally.written, 2u);
  EXPECT_EQ(tally.invalidTimestamps, 1u);
  // The records at 14:05:08, at 14:05:11 and in 2010. The one on 29 February 2009 is counted as
  // invalid instead, so each of the six records is counted once as written, invalid or outside.
  EXPECT_EQ(tally.outsideRange, 3u);
  EXPECT_EQ(tally.samplesWithoutValue, 6u) << "counted in the rows written only";
}

TEST(CsvRowTest, HeaderRows) {
  recorder::RecorderHeader header;
  // Steps of 25 make the eleven bytes shown all different, up to 250. Values above 127 would come
  // out negative if they were printed as signed bytes.
  for (std::size_t i = 0; i < header.bytes.size(); ++i)
    header.bytes[i] = static_cast<std::uint8_t>(i * 25);
  formats::CsvOptions meta;
  meta.headerComment = true;
  EXPECT_EQ(formats::CsvFormat(meta).headerText(header),
            "# header: 0,25,50,75,100,125,150,175,200,225,250\r\n"
            "timestamp,ch0,ch1,ch2,ch3,ch4,ch5,ch6,ch7,ch8,ch9\r\n");
  // Without headerComment the names are the only line, and the split layout has six time columns
  // where the other has one.
  EXPECT_EQ(
      formats::CsvFormat(csvWith('\t', '.', "", formats::TimeColumns::Split)).headerText(header),
      "year\tmonth\tday\thour\tminute\tsecond\tch0\tch1\tch2\tch3\tch4\tch5\tch6\tch7\tch8\tch9"
      "\r\n");
}

// --- whole files ----------------------------------------------------------

TEST_P(CsvRowsTest, WholeFilesMatchTheReferenceAcrossBlocksInEveryLayout) {
  TempDir dir;
  // The fixed seed gives the same files on every run, so a failure can be repeated.
  std::mt19937 rng(11);
  // The years in the file run from 1792 to 2047, so this range leaves out records on both sides
  // and keeps some between.
  const recorder::TimeRange ranged(recorder::DateTime{1850, 1, 1, 0, 0, 0},
                                   recorder::DateTime{2000, 6, 30, 23, 59, 59});
  formats::CsvOptions meta = csvWith(';', ',', "NaN", formats::TimeColumns::Iso);
  meta.headerComment = true;
  const formats::CsvOptions split = csvWith('\t', '.', "-9999", formats::TimeColumns::Split);
  // Each layout, and the time range over the fastest and the split rows.
  const std::pair<formats::CsvOptions, recorder::TimeRange> cases[] = {
      {formats::CsvOptions{}, {}},
      {split, {}},
      {meta, {}},
      {formats::CsvOptions{}, ranged},
      {split, ranged}};
  const formats::CsvRows code = GetParam();
  // An empty file, a header one byte short, a header alone, one record, and one record more than a
  // block holds, followed by 27 bytes, one short of another record. The last size makes the
  // converter carry its counts from one block to the next.
  const std::size_t sizes[] = {0, 11, 12, 40, 12 + 28 * (convert::kRecordsPerBlock + 1) + 27};
  for (const std::size_t size : sizes) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
      // Realistic clocks in most records so that the range keeps some: random
      // bytes alone almost never make a real date.
      const std::size_t at = (i - 12) % 28;
      // Every fourth record, from the first on, keeps random bytes in its clock as well and so is
      // nearly always invalid. For i below 12 the subtraction above wraps, but the test of i comes
      // first and at is not used.
      const bool clock = i >= 12 && at >= 20 && (i - 12) / 28 % 4 != 0;
      // Bytes 20 to 27 in order: hour, minute, second, an unused byte, year less 1792, month, day,
      // an unused byte. The day stops at 28, which every month has, so these clocks are all real
      // moments.
      const int fields[8] = {static_cast<int>(rng() % 24),     static_cast<int>(rng() % 60),
                             static_cast<int>(rng() % 60),     0,
                             static_cast<int>(rng() % 256),    static_cast<int>(1 + rng() % 12),
                             static_cast<int>(1 + rng() % 28), 0};
      bytes[i] = static_cast<char>(clock ? fields[at - 20] : static_cast<int>(rng()));
    }
    writeFile(dir / "in.rec", bytes);
    for (const auto& [options, range] : cases) {
      ReferenceCounts expected;
      // The reference is worked out from the bytes in memory and the converter reads them from the
      // file, so reading in blocks is tested along with the rows.
      const std::string reference = referenceCsv(bytes, options, range, expected);
      files::OutputFile out = files::OutputFile::replacing(dir / "out.csv");
      const convert::ConversionSummary summary = convert::convertFile(
          dir / "in.rec", out,
          *formats::selecting(std::make_unique<formats::CsvFormat>(options, code), range));
      ASSERT_EQ(readFile(dir / "out.csv"), reference)
          << "file of " << size << " bytes, table rows " << (code == formats::CsvRows::Table);
      // The summary's counts cover the whole file, so each must equal the reference's sum over all
      // records.
      EXPECT_EQ(summary.tally.written, expected.written);
      EXPECT_EQ(summary.tally.samplesWithoutValue, expected.samplesWithoutValue);
      EXPECT_EQ(summary.tally.invalidTimestamps, expected.invalid);
      EXPECT_EQ(summary.tally.outsideRange, expected.outside);
    }
  }
}

// --- the text's tally and what a summary reports of the file --------------

TEST(TallyTest, TextCountsWhatTheSummaryShowsOnlyWhenAsked) {
  TempDir dir;
  std::string bytes(12, '\x01');
  const auto good = recordAt(2009, 7, 3, 14, 5, 9);  // three samples without value
  const auto bad = recordAt(2009, 2, 29, 14, 5, 9);  // no real moment
  // Twelve header bytes, two records and five bytes more, too few for a third record: 73 bytes in
  // all.
  bytes.append(good.begin(), good.end()).append(bad.begin(), bad.end()).append(5, '\0');
  writeFile(dir / "in.rec", bytes);

  files::OutputFile counted = files::OutputFile::replacing(dir / "counted.txt");
  const convert::ConversionSummary summary =
      convert::convertFile(dir / "in.rec", counted, formats::textFormat(true));
  EXPECT_EQ(summary.recordsRead, 2u);
  // The text writes a record without a real moment too, so both are written and the samples
  // without value add up to twice three.
  EXPECT_EQ(summary.tally.written, 2u);
  EXPECT_EQ(summary.tally.samplesWithoutValue, 6u);
  EXPECT_EQ(summary.tally.invalidTimestamps, 1u);
  EXPECT_EQ(summary.trailingBytes, 5u);
  EXPECT_EQ(summary.missingHeaderBytes, 0u);

  files::OutputFile plain = files::OutputFile::replacing(dir / "plain.txt");
  const convert::ConversionSummary quick =
      convert::convertFile(dir / "in.rec", plain, formats::textFormat());
  EXPECT_EQ(quick.tally.written, 2u);
  EXPECT_EQ(quick.tally.samplesWithoutValue, 0u) << "not counted";
  // Counting must not change the output: both ways of running the text format give the same bytes.
  EXPECT_EQ(readFile(dir / "plain.txt"), readFile(dir / "counted.txt"));
}

TEST(TallyTest, ShortHeaderIsReported) {
  TempDir dir;
  writeFile(dir / "in.rec", std::string(5, '\x01'));
  files::OutputFile out = files::OutputFile::replacing(dir / "out.csv");
  const convert::ConversionSummary summary =
      convert::convertFile(dir / "in.rec", out, formats::CsvFormat(formats::CsvOptions{}));
  // The header has 12 bytes and the file only 5. A short header is reported in the summary and
  // does not stop the conversion.
  EXPECT_EQ(summary.missingHeaderBytes, 7u);
  EXPECT_EQ(summary.trailingBytes, 0u);
  EXPECT_EQ(summary.recordsRead, 0u);
}

// --- options --------------------------------------------------------------

TEST(CsvOptionsTest, RefusesWhatCouldBreakACell) {
  const struct {
    formats::CsvOptions options;
    bool accepted;
  } cases[] = {
      {csvWith(',', '.', "", formats::TimeColumns::Iso), true},
      {csvWith(';', ',', "", formats::TimeColumns::Iso), true},
      {csvWith('\t', ',', "#N/A", formats::TimeColumns::Iso), true},
      {csvWith('|', '.', "NaN", formats::TimeColumns::Split), true},
      {csvWith(' ', '.', "", formats::TimeColumns::Iso), true},
      {csvWith(',', ',', "", formats::TimeColumns::Iso), false},  // 12,3 would be two cells
      {csvWith('.', '.', "", formats::TimeColumns::Iso), false},
      {csvWith('-', '.', "", formats::TimeColumns::Iso), false},  // negative samples, dates
      {csvWith(':', '.', "", formats::TimeColumns::Iso), false},  // times
      {csvWith('T', '.', "", formats::TimeColumns::Iso), false},  // the timestamp's T
      {csvWith('5', '.', "", formats::TimeColumns::Iso), false},
      {csvWith('"', '.', "", formats::TimeColumns::Iso), false},
      {csvWith('#', '.', "", formats::TimeColumns::Iso),
       false},  // a row starting empty reads as a comment
      {csvWith('\n', '.', "", formats::TimeColumns::Iso), false},
      {csvWith(',', '.', "a,b", formats::TimeColumns::Iso),
       false},  // the marker holds the delimiter
      {csvWith(',', '.', "\"", formats::TimeColumns::Iso), false},
      {csvWith(',', '.', "x\r\n", formats::TimeColumns::Iso), false},
      {csvWith(',', '?', "", formats::TimeColumns::Iso), false},
  };
  for (const auto& c : cases) {
    // The answer is a text, empty when the options are accepted, so the table needs only yes or no
    // and a failure prints the reason given.
    const std::string problem = formats::csvOptionsProblem(c.options);
    EXPECT_EQ(problem.empty(), c.accepted)
        << "delimiter " << int(c.options.delimiter) << " mark " << c.options.decimalMark
        << " missing '" << c.options.missing << "': " << problem;
  }
}

}  // namespace
}  // namespace formats
