// What the page shows of a recorder file before converting it: its facts
// (records, samples without value, invalid timestamps, the first and last
// real moment), and the ten channels reduced for a plot as they are read.
//
// The plot's reduction is M4 (Jugel et al., "M4: A Visualization-Oriented
// Time Series Data Aggregation", VLDB 2014): per pixel column the first, the
// last, the least and the greatest value of each channel, which a line chart
// draws as the same picture as every point. Records are placed by their
// clock, read as seconds of the recorder's local time (no zone); records
// whose clock names no real moment are counted, never placed.
//
// Where the range of times is not known beforehand (a file read once), the
// records go into fine buckets of a power-of-two seconds that widen, by
// merging neighbours (which M4 allows exactly), whenever a time falls
// outside: at the end the buckets span at least a quarter of their number,
// several to each pixel column of a plot. A range given up front (a zoomed
// view, read again) is cut into exactly as many buckets as the plot has
// columns.
#ifndef WEB_PLOT_COLUMNS_H_
#define WEB_PLOT_COLUMNS_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "recorder/calendar.h"
#include "recorder/layout.h"

namespace web {

// Seconds since 1970-01-01T00:00:00 of a date and time taken as UTC; before
// 1970 negative. REQUIRES: isRealDateTime(t).
constexpr std::int64_t secondsOf(const recorder::DateTime& t) {
  // Days from the civil calendar (H. Hinnant's algorithm), years counted
  // from March so that the leap day is the last of its year.
  const int y = t.year - (t.month <= 2 ? 1 : 0);
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yearOfEra = y - era * 400;
  const int dayOfYear = (153 * (t.month + (t.month > 2 ? -3 : 9)) + 2) / 5 + t.day - 1;
  const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  const std::int64_t days = std::int64_t{era} * 146097 + dayOfEra - 719468;
  return days * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
}

// One channel's values in a bucket, in tenths; count 0 when it has none.
struct ChannelExtremes {
  std::int16_t first = 0;
  std::int16_t last = 0;
  std::int16_t least = 0;
  std::int16_t greatest = 0;
  std::uint32_t count = 0;
  bool leastComesFirst = false;  // the least value was read before the greatest
};

struct Bucket {
  std::uint64_t records = 0;  // with a real moment in this bucket
  std::int64_t earliest = 0;  // their earliest and latest moment, in seconds
  std::int64_t latest = 0;
  std::uint64_t firstIndex = 0;  // the first and last of them in the file
  std::uint64_t lastIndex = 0;
  ChannelExtremes channels[recorder::kChannelCount];
};

// A plot's points: x in seconds, each channel's value in its unit (NaN where
// it has none), columns of one, or four points.
struct PlotPoints {
  std::vector<double> times;
  std::vector<float> values[recorder::kChannelCount];
};

class PlotColumns {
 public:
  // Buckets that widen to take every time, fineBuckets of them.
  explicit PlotColumns(std::size_t fineBuckets = 16384);
  // Exactly `columns` buckets over from..to (seconds, both included); times
  // outside are left out.
  PlotColumns(double from, double to, std::size_t columns);

  // Takes count records (count * kRecordSize bytes at records), the first of
  // them record number firstIndex of the file.
  void add(const std::uint8_t* records, std::size_t count, std::uint64_t firstIndex);

  std::uint64_t records() const { return records_; }
  std::uint64_t samplesWithoutValue() const { return samplesWithoutValue_; }
  std::uint64_t invalidTimestamps() const { return invalidTimestamps_; }
  // Records with a real moment, placed in the plot (within the range, if one was given).
  std::uint64_t placed() const { return placed_; }
  // The first and last real moment in file order, and the earliest and latest.
  std::optional<std::int64_t> firstTime() const { return firstTime_; }
  std::optional<std::int64_t> lastTime() const { return lastTime_; }
  std::optional<std::int64_t> earliest() const { return earliest_; }
  std::optional<std::int64_t> latest() const { return latest_; }

  // The M4 points of `columns` pixel columns over from..to (seconds).
  PlotPoints points(double from, double to, std::size_t columns) const;
  // The first and last record of the file with a moment from..to, none
  // where there is no such record: the part of the file a zoomed view reads.
  std::optional<std::pair<std::uint64_t, std::uint64_t>> recordSpan(double from, double to) const;

 private:
  Bucket* bucketFor(std::int64_t time);
  void widenToTake(std::int64_t time);

  bool fixed_;
  double origin_ = 0;          // where bucket 0 starts, in seconds
  double width_ = 1;           // a bucket's seconds
  double perSecond_ = 1;       // 1 / width_
  std::int64_t fixedEnd_ = 0;  // the last second a fixed range takes
  std::vector<Bucket> buckets_;
  bool started_ = false;

  std::uint64_t records_ = 0;
  std::uint64_t samplesWithoutValue_ = 0;
  std::uint64_t invalidTimestamps_ = 0;
  std::uint64_t placed_ = 0;
  std::optional<std::int64_t> firstTime_, lastTime_, earliest_, latest_;
};

}  // namespace web

#endif  // WEB_PLOT_COLUMNS_H_
