/*
 * Checks secondsOf and PlotColumns against answers worked out the slow way from every sample.
 * Records builds the raw bytes fed to the plot and, beside them, the samples those bytes stand
 * for; expectedColumns reduces the samples to each column's extremes, and expectColumns compares
 * the plot's points with these. The random files come from fixed seeds, so a failure repeats.
 */
#include "web/plot_columns.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <vector>

#include "recorder/record_encoder.h"

namespace web {
namespace {

// The Gregorian calendar is expected throughout: 1792 to 1970 is 178 years with 43 leap days, as
// 1800 and 1900 have none, so 65013 days or 5617123200 seconds before zero.
TEST(SecondsOfTest, CountsFrom1970AcrossTheRecordersYears) {
  const struct {
    recorder::DateTime moment;
    std::int64_t seconds;
  } cases[] = {
      {{1970, 1, 1, 0, 0, 0}, 0},
      {{2009, 7, 3, 14, 5, 9}, 1246629909},
      {{1792, 1, 1, 0, 0, 0}, -5617123200},
      {{2047, 12, 31, 23, 59, 59}, 2461449599},
      {{2000, 2, 29, 12, 0, 0}, 951825600},
      {{1900, 3, 1, 0, 0, 0}, -2203891200},  // after the 29 February 1900 that never was
  };
  for (const auto& c : cases) EXPECT_EQ(secondsOf(c.moment), c.seconds) << c.moment.year;
}

// Records made one by one: their bytes, and what a plot must show of them.
struct Sample {
  std::int64_t time;
  std::optional<int> tenths[recorder::kChannelCount];  // none: a sample without value
};

// bytes_ holds every record added, samples_ just those added with a moment, both in file order.
// The difference of the two counts is the number of records the plot must report as having no
// valid timestamp.
class Records {
 public:
  void add(std::optional<recorder::DateTime> moment,
           const std::optional<int> (&tenths)[recorder::kChannelCount]) {
    recorder::encoding::RawRecord raw{};
    for (std::size_t c = 0; c < recorder::kChannelCount; ++c) {
      if (tenths[c]) {
        recorder::encoding::putSample(raw.data() + 2 * c, *tenths[c]);
      } else {
        recorder::encoding::putNoValue(raw.data() + 2 * c, 0x55);
      }
    }
    // The moment is taken unchecked: an impossible date passed here still lands in samples_, so a
    // test that compares with samples() must pass real ones.
    if (moment) {
      recorder::encoding::putDateTime(raw.data(), moment->year, moment->month, moment->day,
                                      moment->hour, moment->minute, moment->second);
      Sample sample{secondsOf(*moment), {}};
      std::copy(std::begin(tenths), std::end(tenths), sample.tenths);
      samples_.push_back(sample);
    } else {
      recorder::encoding::putDateTime(raw.data(), 2009, 13, 1, 0, 0,
                                      0);  // month 13: no real moment
    }
    bytes_.insert(bytes_.end(), raw.begin(), raw.end());
  }
  const std::uint8_t* bytes() const { return bytes_.data(); }
  std::size_t count() const { return bytes_.size() / recorder::kRecordSize; }
  const std::vector<Sample>& samples() const { return samples_; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::vector<Sample> samples_;
};

recorder::DateTime momentAt(std::int64_t seconds) {  // from 2009-07-03T00:00:00 on, within a month
  const std::int64_t s = seconds;
  // Nothing carries into the next month, so seconds must stay below 29 days (2505600). 50000
  // becomes 3 July 13:53:20.
  return {2009,
          7,
          3 + static_cast<int>(s / 86400),
          static_cast<int>(s / 3600 % 24),
          static_cast<int>(s / 60 % 60),
          static_cast<int>(s % 60)};
}
const std::int64_t kStart = secondsOf({2009, 7, 3, 0, 0, 0});

// In order, a record comes 0 to 2 seconds after the one before, so several can share a second;
// otherwise each lies anywhere in the first 50000 seconds. The numbers come from mt19937 and %
// alone, since the standard fixes that engine's output but not that of its distributions.
Records randomRecords(std::size_t count, unsigned seed, bool inOrder) {
  std::mt19937 rng(seed);
  Records records;
  std::int64_t at = 0;
  for (std::size_t i = 0; i < count; ++i) {
    at = inOrder ? at + static_cast<std::int64_t>(rng() % 3)
                 : static_cast<std::int64_t>(rng() % 50000);
    std::optional<int> tenths[recorder::kChannelCount];
    for (auto& t : tenths) {
      if (rng() % 10 != 0) t = static_cast<int>(rng() % 20001) - 10000;
    }
    records.add(rng() % 20 == 0 ? std::nullopt : std::optional<recorder::DateTime>(momentAt(at)),
                tenths);
  }
  return records;
}

// The column of a time, as the plot computes it (the product's rounding
// decides at a column's edge).
std::size_t columnOf(double time, double from, double to, std::size_t columns) {
  const double perSecond = static_cast<double>(columns) / (to - from);
  // A time equal to the range's end would land one past the last column: from 0 to 10 in 5
  // columns, 10 * 0.5 is 5, put into column 4.
  return std::min(columns - 1, static_cast<std::size_t>((time - from) * perSecond));
}

// What M4 keeps of one channel in one column, worked out from every sample.
struct Extremes {
  float first, last, least, greatest;
};
using Columns = std::map<std::size_t, std::optional<Extremes>[recorder::kChannelCount]>;

Columns expectedColumns(const std::vector<Sample>& samples, double from, double to,
                        std::size_t columns) {
  Columns expected;
  for (const Sample& s : samples) {
    if (static_cast<double>(s.time) < from || static_cast<double>(s.time) > to) continue;
    const std::size_t column = columnOf(static_cast<double>(s.time), from, to, columns);
    // The entry is made even if no channel has a value here: the plot must still give the column,
    // with NaN in it.
    auto& channels = expected[column];
    for (std::size_t c = 0; c < recorder::kChannelCount; ++c) {
      if (!s.tenths[c]) continue;
      // Worked out in float, as the points are compared for equality and not within a tolerance.
      const float v = static_cast<float>(*s.tenths[c]) / 10.0f;
      if (!channels[c]) {
        channels[c] = Extremes{v, v, v, v};
      } else {
        channels[c]->last = v;
        channels[c]->least = std::min(channels[c]->least, v);
        channels[c]->greatest = std::max(channels[c]->greatest, v);
      }
    }
  }
  return expected;
}

// The plot's points in groups of one or four, each a column's, compared with
// what every sample gives. firstAndLast: the ends too, which are the file's
// order within a bucket and so the time's only in a file in time order.
void expectColumns(const PlotPoints& points, const Columns& expected, double from, double to,
                   std::size_t columns, bool firstAndLast = true) {
  std::size_t at = 0;
  std::size_t groups = 0;
  while (at < points.times.size()) {
    const std::size_t column = columnOf(points.times[at], from, to, columns);
    // Four points need four left and the next one in the same column; otherwise this is a group of
    // one, whose value must serve as first, last, least and greatest.
    const bool single =
        at + 4 > points.times.size() || columnOf(points.times[at + 1], from, to, columns) != column;
    const std::size_t size = single ? 1 : 4;
    ASSERT_EQ(expected.count(column), 1u) << "column " << column;
    for (std::size_t c = 0; c < recorder::kChannelCount; ++c) {
      const auto& want = expected.at(column)[c];
      const float* got = points.values[c].data() + at;
      if (!want) {
        for (std::size_t k = 0; k < size; ++k) EXPECT_TRUE(std::isnan(got[k]));
        continue;
      }
      if (firstAndLast) {
        EXPECT_EQ(got[0], want->first) << "column " << column << ", channel " << c;
        EXPECT_EQ(got[size - 1], want->last);
      }
      // The two inner points may come in either order, so the group's extremes are compared, not
      // positions.
      EXPECT_EQ(*std::min_element(got, got + size), want->least);
      EXPECT_EQ(*std::max_element(got, got + size), want->greatest);
    }
    at += size;
    ++groups;
  }
  // The loop sees just the columns the plot gave; the count shows one left out or given twice.
  EXPECT_EQ(groups, expected.size());
}

TEST(PlotColumnsTest, AGivenRangeKeepsEachColumnsFirstLastLeastAndGreatest) {
  const Records records = randomRecords(20000, 1, true);
  const double from = static_cast<double>(kStart + 1000);
  const double to = static_cast<double>(kStart + 9000);
  // 20000 columns over 8000 seconds make 2.5 a second, so a column holds one second at most.
  for (const std::size_t columns : {1u, 7u, 800u, 20000u}) {
    SCOPED_TRACE(columns);
    PlotColumns plot(from, to, columns);
    plot.add(records.bytes(), records.count(), 0);
    expectColumns(plot.points(from, to, columns),
                  expectedColumns(records.samples(), from, to, columns), from, to, columns);
  }
}

TEST(PlotColumnsTest, BucketsOfASecondGiveEveryColumnExactly) {
  // 6000 records over less than 15000 seconds: the buckets never widen.
  const Records records = randomRecords(6000, 2, true);
  PlotColumns plot;
  plot.add(records.bytes(), records.count(), 0);
  const auto from = static_cast<double>(*plot.earliest());
  const auto to = static_cast<double>(*plot.latest());
  for (const std::size_t columns : {3u, 1000u}) {
    SCOPED_TRACE(columns);
    expectColumns(plot.points(from, to, columns),
                  expectedColumns(records.samples(), from, to, columns), from, to, columns);
  }
}

TEST(PlotColumnsTest, WideningBucketsKeepTheExtremesOfRecordsInAnyOrder) {
  for (const bool inOrder : {true, false}) {
    SCOPED_TRACE(inOrder ? "in time order" : "out of order");
    const Records records = randomRecords(5000, 3, inOrder);
    PlotColumns plot(16);  // widened many times, towards earlier and later times
    // In pieces, as the file arrives.
    for (std::size_t at = 0; at < records.count(); at += 333) {
      // 5000 records make 15 pieces of 333 and a last one of 5; at gives the plot the number of
      // each piece's first record.
      const std::size_t count = std::min<std::size_t>(333, records.count() - at);
      plot.add(records.bytes() + at * recorder::kRecordSize, count, at);
    }
    const auto from = static_cast<double>(*plot.earliest());
    const auto to = static_cast<double>(*plot.latest());
    // One column spans the whole file, so its extremes do not depend on which bucket took a
    // record.
    expectColumns(plot.points(from, to, 1), expectedColumns(records.samples(), from, to, 1), from,
                  to, 1, inOrder);
    EXPECT_EQ(plot.placed(), records.samples().size());
    EXPECT_EQ(plot.invalidTimestamps(), records.count() - records.samples().size());
    EXPECT_EQ(plot.records(), records.count());
  }
}

TEST(PlotColumnsTest, CountsAndMomentsOfTheFile) {
  Records records;
  const std::optional<int> none[recorder::kChannelCount];
  std::optional<int> some[recorder::kChannelCount];
  some[3] = 5;
  records.add(std::nullopt, some);  // no real moment: counted, never placed
  records.add(recorder::DateTime{2009, 7, 3, 14, 5, 9}, none);  // ten samples without value
  records.add(recorder::DateTime{2001, 1, 1, 0, 0, 0}, some);
  records.add(recorder::DateTime{2009, 7, 4, 0, 0, 0}, some);
  records.add(recorder::DateTime{2009, 2, 29, 0, 0, 0}, some);  // no such day
  PlotColumns plot;
  plot.add(records.bytes(), records.count(), 0);
  EXPECT_EQ(plot.records(), 5u);
  EXPECT_EQ(plot.invalidTimestamps(), 2u);
  // Four records have one value and lack nine, one lacks all ten: 46. The two without a real
  // moment count here too.
  EXPECT_EQ(plot.samplesWithoutValue(), 9u * 4 + 10u);
  EXPECT_EQ(plot.placed(), 3u);
  // First and last go by the file's order among the placed records, earliest and latest by time:
  // the record of 2001 stands in the middle of the file.
  EXPECT_EQ(plot.firstTime(), secondsOf({2009, 7, 3, 14, 5, 9}));
  EXPECT_EQ(plot.lastTime(), secondsOf({2009, 7, 4, 0, 0, 0}));
  EXPECT_EQ(plot.earliest(), secondsOf({2001, 1, 1, 0, 0, 0}));
  EXPECT_EQ(plot.latest(), secondsOf({2009, 7, 4, 0, 0, 0}));
}

TEST(PlotColumnsTest, AColumnsGreatestBeforeItsLeastIsDrawnInThatOrder) {
  Records records;
  // All four records share one second and so one column. Channel 1 is channel 0 negated, so one
  // has its greatest first and the other its least, and each must keep its own order.
  for (const int tenths : {10, 50, -30, 20}) {
    std::optional<int> values[recorder::kChannelCount];
    values[0] = tenths;
    values[1] = -tenths;
    records.add(recorder::DateTime{2009, 7, 3, 14, 5, 9}, values);
  }
  PlotColumns plot;
  plot.add(records.bytes(), records.count(), 0);
  const double t = static_cast<double>(secondsOf({2009, 7, 3, 14, 5, 9}));
  const PlotPoints points = plot.points(t - 10, t + 10, 5);
  EXPECT_EQ(points.values[0], (std::vector<float>{1.0f, 5.0f, -3.0f, 2.0f}));
  EXPECT_EQ(points.values[1], (std::vector<float>{-1.0f, -5.0f, 3.0f, -2.0f}));
  EXPECT_TRUE(std::isnan(points.values[2][0]));  // no value in the column: a gap
}

TEST(PlotColumnsTest, ARangeIsReadAgainFromItsFirstToItsLastRecord) {
  const Records records = randomRecords(3000, 4, true);
  PlotColumns plot;
  plot.add(records.bytes(), records.count(), 100);  // the first is the file's record 100
  const double from = static_cast<double>(kStart + 500);
  const double to = static_cast<double>(kStart + 700);
  // Both ends are inclusive and numbered as in the file, hence the 100 added to i below.
  const auto span = plot.recordSpan(from, to);
  ASSERT_TRUE(span.has_value());
  // Every record of the range lies in the span (it is read again from there).
  for (std::size_t i = 0; i < records.count(); ++i) {
    const recorder::DateTime moment =
        recorder::dateTimeOf(records.bytes() + i * recorder::kRecordSize);
    if (!isRealDateTime(moment)) continue;
    const auto time = static_cast<double>(secondsOf(moment));
    if (time >= from && time <= to) {
      EXPECT_GE(100 + i, span->first);
      EXPECT_LE(100 + i, span->second);
    }
  }
  // Records come about one a second, so 200 seconds hold some 200 of them; 500 leaves room at both
  // ends.
  EXPECT_LT(span->second - span->first, 500u);  // and not much else, in a file in time order
  // This range ends 100000 seconds before from, more than a day before the first record.
  EXPECT_FALSE(plot.recordSpan(from - 1e6, from - 1e5).has_value());
}

}  // namespace
}  // namespace web
