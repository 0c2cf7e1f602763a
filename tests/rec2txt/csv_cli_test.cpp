// rec2txt --format csv|tsv and the options that shape the table.
#include <string>
#include <vector>

#include "tests/rec2txt/rec2txt_fixture.h"

namespace {

using namespace rec2txt_testing;
using recorder::encoding::bytesOf;
using recorder::encoding::encodeRecord;
using recorder::encoding::kTypicalHeader;
using recorder::encoding::kWorkedExampleRecord;
using testing_support::listDir;
using testing_support::ProcessResult;
using testing_support::readFile;
using testing_support::writeFile;

// Header 1 2 3 200 0 255 10 20 30 40 50 (60), then two records: the worked
// example at 2009-07-03 14:05:09 and a record of -100.0, 0.1 ... 0.9 at
// 23:59:59 on 29 February 2009, which is no real date.
std::string exampleFile() {
  // Channel values are held in tenths, so -1000 is written as -100.0 and 9 as 0.9.
  recorder::RecorderRecord leapless;
  leapless.Channel = {-1000, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  // 2009 is not a leap year, so this record has no timestamp to print: its timestamp cell stays
  // empty, while --time split still writes the stored fields 2009, 2, 29, 23, 59, 59.
  leapless.Hour = 23, leapless.Minute = 59, leapless.Second = 59;
  leapless.YearByte = 2009 - recorder::kYearBase, leapless.Month = 2, leapless.Day = 29;
  return bytesOf(kTypicalHeader) + bytesOf(kWorkedExampleRecord) + bytesOf(encodeRecord(leapless));
}

// Gives each test a fresh a.rec with one record of a real date and one without, so both ways of
// handling time show in every table.
class CsvCliTest : public Rec2txtTest {
 protected:
  // This replaces Rec2txtTest's SetUp without calling it, so set-up added to the base there would
  // not run here. dir is used at once and must be ready before SetUp.
  void SetUp() override { writeFile(dir / "a.rec", exampleFile()); }
};

// Runs the program once per case and compares the whole table. The cases pin how options combine:
// --decimal-comma turns the csv delimiter into a semicolon but leaves a tsv's tab, --missing fills
// only channels without a value and not an empty timestamp, and a time range leaves out the record
// whose date is not real.
TEST_F(CsvCliTest, FormatChoosesTheExtensionAndTheTable) {
  const struct {
    // Only the options under test; the input and the options common to all cases are added in the
    // loop.
    std::vector<std::string> args;
    const char* output;
    std::string content;
  } cases[] = {
      {{"--format", "csv"},
       "a.csv",
       "timestamp,ch0,ch1,ch2,ch3,ch4,ch5,ch6,ch7,ch8,ch9\r\n"
       "2009-07-03T14:05:09,12.3,-4.5,,,3276.7,,0.0,25.6,-0.1,466.0\r\n"
       ",-100.0,0.1,0.2,0.3,0.4,0.5,0.6,0.7,0.8,0.9\r\n"},
      {{"--format", "tsv"},
       "a.tsv",
       "timestamp\tch0\tch1\tch2\tch3\tch4\tch5\tch6\tch7\tch8\tch9\r\n"
       "2009-07-03T14:05:09\t12.3\t-4.5\t\t\t3276.7\t\t0.0\t25.6\t-0.1\t466.0\r\n"
       "\t-100.0\t0.1\t0.2\t0.3\t0.4\t0.5\t0.6\t0.7\t0.8\t0.9\r\n"},
      {{"--format", "csv", "--meta", "--decimal-comma", "--missing", "NaN"},
       "a.csv",
       "# header: 1;2;3;200;0;255;10;20;30;40;50\r\n"
       "timestamp;ch0;ch1;ch2;ch3;ch4;ch5;ch6;ch7;ch8;ch9\r\n"
       "2009-07-03T14:05:09;12,3;-4,5;NaN;NaN;3276,7;NaN;0,0;25,6;-0,1;466,0\r\n"
       ";-100,0;0,1;0,2;0,3;0,4;0,5;0,6;0,7;0,8;0,9\r\n"},
      {{"--format", "csv", "--time", "split", "--delimiter", "|"},
       "a.csv",
       "year|month|day|hour|minute|second|ch0|ch1|ch2|ch3|ch4|ch5|ch6|ch7|ch8|ch9\r\n"
       "2009|7|3|14|5|9|12.3|-4.5|||3276.7||0.0|25.6|-0.1|466.0\r\n"
       "2009|2|29|23|59|59|-100.0|0.1|0.2|0.3|0.4|0.5|0.6|0.7|0.8|0.9\r\n"},
      {{"--format", "tsv", "--decimal-comma"},
       "a.tsv",  // a tab stays a tab
       "timestamp\tch0\tch1\tch2\tch3\tch4\tch5\tch6\tch7\tch8\tch9\r\n"
       "2009-07-03T14:05:09\t12,3\t-4,5\t\t\t3276,7\t\t0,0\t25,6\t-0,1\t466,0\r\n"
       "\t-100,0\t0,1\t0,2\t0,3\t0,4\t0,5\t0,6\t0,7\t0,8\t0,9\r\n"},
      {{"--format", "csv", "--delimiter", "tab"},
       "a.csv",
       "timestamp\tch0\tch1\tch2\tch3\tch4\tch5\tch6\tch7\tch8\tch9\r\n"
       "2009-07-03T14:05:09\t12.3\t-4.5\t\t\t3276.7\t\t0.0\t25.6\t-0.1\t466.0\r\n"
       "\t-100.0\t0.1\t0.2\t0.3\t0.4\t0.5\t0.6\t0.7\t0.8\t0.9\r\n"},
      {{"--format", "csv", "--from", "2009-07-03", "--to", "2009-07-03"},
       "a.csv",
       "timestamp,ch0,ch1,ch2,ch3,ch4,ch5,ch6,ch7,ch8,ch9\r\n"
       "2009-07-03T14:05:09,12.3,-4.5,,,3276.7,,0.0,25.6,-0.1,466.0\r\n"},
      {{"--format", "csv", "--from", "2009-07-03T14:05:10"},
       "a.csv",
       "timestamp,ch0,ch1,ch2,ch3,ch4,ch5,ch6,ch7,ch8,ch9\r\n"},
      {{"--format", "tsv", "--newline", "lf", "--meta"},
       "a.tsv",  // every line, the comment too, for cut and awk
       "# header: 1\t2\t3\t200\t0\t255\t10\t20\t30\t40\t50\n"
       "timestamp\tch0\tch1\tch2\tch3\tch4\tch5\tch6\tch7\tch8\tch9\n"
       "2009-07-03T14:05:09\t12.3\t-4.5\t\t\t3276.7\t\t0.0\t25.6\t-0.1\t466.0\n"
       "\t-100.0\t0.1\t0.2\t0.3\t0.4\t0.5\t0.6\t0.7\t0.8\t0.9\n"},
      {{"--format", "csv", "--newline", "lf", "--time", "split", "--missing", "NaN"},
       "a.csv",
       "year,month,day,hour,minute,second,ch0,ch1,ch2,ch3,ch4,ch5,ch6,ch7,ch8,ch9\n"
       "2009,7,3,14,5,9,12.3,-4.5,NaN,NaN,3276.7,NaN,0.0,25.6,-0.1,466.0\n"
       "2009,2,29,23,59,59,-100.0,0.1,0.2,0.3,0.4,0.5,0.6,0.7,0.8,0.9\n"},
      {{"--format", "csv", "--newline", "crlf"},
       "a.csv",
       "timestamp,ch0,ch1,ch2,ch3,ch4,ch5,ch6,ch7,ch8,ch9\r\n"
       "2009-07-03T14:05:09,12.3,-4.5,,,3276.7,,0.0,25.6,-0.1,466.0\r\n"
       ",-100.0,0.1,0.2,0.3,0.4,0.5,0.6,0.7,0.8,0.9\r\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    // The cases write to the same a.csv and a.tsv in one folder, so -f lets a case replace what an
    // earlier one left there.
    args.insert(args.end(), {"-f", "-q", "a.rec"});
    const ProcessResult result = rec2txt(args);
    EXPECT_EQ(result.exitStatus, kAllConverted) << result.err;
    // Line ends are part of the comparison, which is what tells the lf cases from the crlf ones.
    // The arguments are printed because the output name alone does not identify a case.
    EXPECT_EQ(readFile(dir / c.output), c.content) << testing::PrintToString(c.args);
  }
}

// The limit is one second before the worked example's 14:05:09, so that record counts as outside
// the range. The other has no real time to compare and is counted as an invalid timestamp instead,
// not in both.
TEST_F(CsvCliTest, TimeRangeSummaryCountsWhatItLeftOut) {
  const ProcessResult result = rec2txt({"--format", "csv", "--to", "2009-07-03T14:05:08", "a.rec"});
  EXPECT_EQ(result.exitStatus, kAllConverted);
  // Samples without value are counted only in records written: the worked example has three, yet
  // the count is 0 because it was left out.
  EXPECT_EQ(result.err,
            "a.rec -> a.csv: 0 records, 0 samples without value, 1 invalid timestamp (left out), "
            "1 outside the time range\n");
}

// With -o - the table goes to standard output and the summary to standard error, so a pipe
// receives nothing but rows.
TEST_F(CsvCliTest, StandardOutputCarriesOnlyTheTable) {
  const ProcessResult result = rec2txt({"--format", "tsv", "-o", "-", "a.rec"});
  EXPECT_EQ(result.exitStatus, kAllConverted);
  // rfind from position 0 can match only at the start, so any text before the column names fails
  // the test.
  EXPECT_EQ(result.out.rfind("timestamp\tch0", 0), 0u) << result.out;
  // The three samples are ch2, ch3 and ch5 of the worked example. Without a time range the record
  // with the invalid timestamp is still written, hence 2 records and no "(left out)".
  EXPECT_EQ(result.err,
            "a.rec -> standard output: 2 records, 3 samples without value, 1 invalid timestamp\n");
}

}  // namespace
