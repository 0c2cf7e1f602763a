/*
 * Reduces records, fed in file order, to time buckets that keep four values per channel, and turns
 * those buckets into plot points. add updates the file-wide facts and asks bucketFor where a
 * record belongs; without a fixed range, bucketFor first has widenToTake merge neighbours until
 * the time fits. points merges the same buckets again into pixel columns, while recordSpan looks
 * up their record numbers. Both merges rely on the buckets standing in ascending time.
 */
#include "web/plot_columns.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <limits>

namespace web {
namespace {

// Values must come in reading order. The strict comparisons keep the first of equal extremes, and
// whichever extreme was replaced last is the one that comes second: 5, 9, 2, 4 ends with least 2,
// greatest 9 and leastComesFirst false.
void take(ChannelExtremes& channel, std::int16_t value) {
  if (channel.count++ == 0) {
    channel.first = channel.last = channel.least = channel.greatest = value;
    return;
  }
  channel.last = value;
  if (value < channel.least) {
    channel.least = value;
    channel.leastComesFirst = false;
  }
  if (value > channel.greatest) {
    channel.greatest = value;
    channel.leastComesFirst = true;
  }
}

// Adds the values of a bucket that follows into's to it.
void merge(ChannelExtremes& into, const ChannelExtremes& later) {
  if (later.count == 0) return;
  if (into.count == 0) {
    into = later;
    return;
  }
  const bool leastIsLater = later.least < into.least;
  const bool greatestIsLater = later.greatest > into.greatest;
  // If just one extreme comes from the later bucket, that one is second. If both do, the later
  // bucket's own order holds; if neither does, into's order stands.
  if (leastIsLater != greatestIsLater) {
    into.leastComesFirst = greatestIsLater;
  } else if (leastIsLater) {
    into.leastComesFirst = later.leastComesFirst;
  }
  if (leastIsLater) into.least = later.least;
  if (greatestIsLater) into.greatest = later.greatest;
  into.last = later.last;
  into.count += later.count;
}

void merge(Bucket& into, const Bucket& later) {
  if (later.records == 0) return;
  // An empty bucket's zero times and indexes are placeholders, so they must not enter the minima
  // below.
  if (into.records == 0) {
    into = later;
    return;
  }
  into.records += later.records;
  into.earliest = std::min(into.earliest, later.earliest);
  // Record numbers need min and max too, because a file out of time order can have lower numbers
  // in the later bucket.
  into.latest = std::max(into.latest, later.latest);
  into.firstIndex = std::min(into.firstIndex, later.firstIndex);
  into.lastIndex = std::max(into.lastIndex, later.lastIndex);
  for (std::size_t c = 0; c < recorder::kChannelCount; ++c)
    merge(into.channels[c], later.channels[c]);
}

float valueOf(std::int16_t tenths) { return static_cast<float>(tenths) / 10.0f; }

}  // namespace

PlotColumns::PlotColumns(std::size_t fineBuckets) : fixed_(false), buckets_(fineBuckets) {
  assert(fineBuckets >= 4 && std::has_single_bit(fineBuckets));
}

PlotColumns::PlotColumns(double from, double to, std::size_t columns)
    : fixed_(true),
      origin_(from),
      width_((to - from) / static_cast<double>(columns)),
      perSecond_(1.0 / width_),
      fixedEnd_(static_cast<std::int64_t>(std::floor(to))),
      buckets_(columns) {
  assert(columns > 0 && to > from);
}

void PlotColumns::widenToTake(std::int64_t time) {
  const std::size_t n = buckets_.size();
  while (static_cast<double>(time) < origin_ ||
         static_cast<double>(time) >= origin_ + static_cast<double>(n) * width_) {
    // Pairs of buckets become one, in the lower half when the time is later
    // than they reach, in the upper half when it is earlier.
    const bool earlier = static_cast<double>(time) < origin_;
    std::vector<Bucket> wider(n);
    for (std::size_t i = 0; i < n / 2; ++i) {
      // With 4 buckets from 100 and width 1, time 97 moves the old pairs into buckets 2 and 3; the
      // origin becomes 96, the width 2, and 97 falls into bucket 0.
      Bucket& into = wider[earlier ? n / 2 + i : i];
      into = buckets_[2 * i];
      merge(into, buckets_[2 * i + 1]);
    }
    buckets_.swap(wider);
    // Uses the old width, so it must run before the doubling.
    if (earlier) origin_ -= static_cast<double>(n) * width_;
    width_ *= 2;
    perSecond_ = 1.0 / width_;
  }
}

Bucket* PlotColumns::bucketFor(std::int64_t time) {
  if (fixed_) {
    if (static_cast<double>(time) < origin_ || time > fixedEnd_) return nullptr;
    const auto index = static_cast<std::size_t>((static_cast<double>(time) - origin_) * perSecond_);
    // A time equal to the end computes an index one past the last bucket: for 0 to 100 in 10
    // columns, 100 gives 10, which becomes 9.
    return &buckets_[std::min(index, buckets_.size() - 1)];
  }
  if (!started_) {
    // Most files are in time order: the first moment goes near the start.
    started_ = true;
    origin_ = static_cast<double>(time - static_cast<std::int64_t>(buckets_.size() / 16));
  }
  widenToTake(time);
  // Needs no clamp: the time is inside the span by now, and power-of-two widths make the scaling
  // exact. The pointer holds only until the next widening swaps the buckets.
  return &buckets_[static_cast<std::size_t>((static_cast<double>(time) - origin_) * perSecond_)];
}

void PlotColumns::add(const std::uint8_t* records, std::size_t count, std::uint64_t firstIndex) {
  records_ += count;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* raw = records + i * recorder::kRecordSize;
    unsigned withoutValue = 0;
    for (std::size_t c = 0; c < recorder::kChannelCount; ++c)
      withoutValue += raw[2 * c] == recorder::kNoValueHighByte;
    // Counted before the clock is checked, so records with an invalid timestamp contribute as
    // well.
    samplesWithoutValue_ += withoutValue;
    const recorder::DateTime moment = recorder::dateTimeOf(raw);
    if (!isRealDateTime(moment)) {
      ++invalidTimestamps_;
      continue;
    }
    const std::int64_t time = secondsOf(moment);
    // These four moments are updated before the bucket is looked up, so they also cover records
    // outside a fixed range.
    if (!firstTime_) firstTime_ = earliest_ = latest_ = time;
    lastTime_ = time;
    earliest_ = std::min(*earliest_, time);
    latest_ = std::max(*latest_, time);
    Bucket* bucket = bucketFor(time);
    if (bucket == nullptr) continue;
    ++placed_;
    const std::uint64_t index = firstIndex + i;
    if (bucket->records++ == 0) {
      bucket->earliest = bucket->latest = time;
      bucket->firstIndex = index;
    }
    bucket->earliest = std::min(bucket->earliest, time);
    bucket->latest = std::max(bucket->latest, time);
    bucket->lastIndex = index;
    for (std::size_t c = 0; c < recorder::kChannelCount; ++c) {
      if (raw[2 * c] != recorder::kNoValueHighByte) {
        take(bucket->channels[c], recorder::decodeSample(raw[2 * c], raw[2 * c + 1]));
      }
    }
  }
}

PlotPoints PlotColumns::points(double from, double to, std::size_t columns) const {
  PlotPoints points;
  // Written as a negation so that a NaN bound also yields no points.
  if (columns == 0 || !(to >= from)) return points;
  std::vector<Bucket> merged(columns);
  const double perSecond = to > from ? static_cast<double>(columns) / (to - from) : 0;
  for (const Bucket& bucket : buckets_) {
    const auto earliest = static_cast<double>(bucket.earliest);
    // A bucket is never split: its earliest moment decides for all its records. Requiring that
    // moment to be at least from also keeps the index below from going negative.
    if (bucket.records == 0 || earliest < from || earliest > to) continue;
    const auto column = static_cast<std::size_t>((earliest - from) * perSecond);
    merge(merged[std::min(column, columns - 1)], bucket);
  }
  const float none = std::numeric_limits<float>::quiet_NaN();
  for (const Bucket& column : merged) {
    if (column.records == 0) continue;
    const auto earliest = static_cast<double>(column.earliest);
    const auto latest = static_cast<double>(column.latest);
    if (column.records == 1) {
      points.times.push_back(earliest);
      for (std::size_t c = 0; c < recorder::kChannelCount; ++c) {
        const ChannelExtremes& channel = column.channels[c];
        points.values[c].push_back(channel.count == 0 ? none : valueOf(channel.first));
      }
      continue;
    }
    // Both extremes share the middle time and so draw a vertical stroke: records at 10 and 14 give
    // times 10, 12, 12, 14.
    const double middle = (earliest + latest) / 2;
    for (const double time : {earliest, middle, middle, latest}) points.times.push_back(time);
    for (std::size_t c = 0; c < recorder::kChannelCount; ++c) {
      const ChannelExtremes& channel = column.channels[c];
      std::vector<float>& values = points.values[c];
      if (channel.count == 0) {
        // Every channel needs as many values as there are times, so a channel without values is
        // padded.
        values.insert(values.end(), 4, none);
        continue;
      }
      const bool leastFirst = channel.leastComesFirst;
      for (const std::int16_t tenths :
           {channel.first, leastFirst ? channel.least : channel.greatest,
            leastFirst ? channel.greatest : channel.least, channel.last}) {
        values.push_back(valueOf(tenths));
      }
    }
  }
  return points;
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> PlotColumns::recordSpan(double from,
                                                                               double to) const {
  std::optional<std::pair<std::uint64_t, std::uint64_t>> span;
  for (const Bucket& bucket : buckets_) {
    // Any overlap takes in the whole bucket, so the span can include records outside from..to; a
    // scan with a fixed range drops those again in bucketFor.
    if (bucket.records == 0 || static_cast<double>(bucket.latest) < from ||
        static_cast<double>(bucket.earliest) > to) {
      continue;
    }
    if (!span) span.emplace(bucket.firstIndex, bucket.lastIndex);
    span->first = std::min(span->first, bucket.firstIndex);
    span->second = std::max(span->second, bucket.lastIndex);
  }
  return span;
}

}  // namespace web
