// The formats' time for 2,000,000 records in the converter's blocks, the
// same source built to WebAssembly (run by Node, as the page's worker runs
// the module) and natively on one thread, so that the two can be compared:
//   node build/web/bench/web/web_format_time_simd.js
//   build/release/bench/web/web_format_time
// Prints one line per case: its name and the median of 9 rounds in ms.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "formats/csv_format.h"
#include "formats/text_format.h"
#include "recorder/layout.h"
#include "recorder/record_encoder.h"

namespace {

constexpr std::size_t kRecords = 2000000;
constexpr std::size_t kBlock = 37449;  // the records of the page's 1 MiB pieces
constexpr int kRounds = 9;

// Samples within +-999.9 and real clock fields: typical lines, as
// bench/format_bench.cpp makes them.
std::vector<std::uint8_t> typicalRecords() {
  std::mt19937_64 rng(7);
  std::uniform_int_distribution<int> tenths(-9999, 9999);
  std::vector<std::uint8_t> records(kRecords * recorder::kRecordSize);
  for (std::size_t r = 0; r < kRecords; ++r) {
    std::uint8_t* record = records.data() + r * recorder::kRecordSize;
    for (std::size_t c = 0; c < recorder::kChannelCount; ++c) {
      recorder::encoding::putSample(record + 2 * c, tenths(rng));
    }
    recorder::encoding::putDateTime(
        record, 2009, 1 + static_cast<int>(r / 2600000 % 12), 1 + static_cast<int>(r / 86400 % 28),
        static_cast<int>(r / 3600 % 24), static_cast<int>(r / 60 % 60), static_cast<int>(r % 60));
  }
  return records;
}

double medianMs(const formats::RecordFormat& format, const std::vector<std::uint8_t>& records,
                std::size_t* bytes) {
  std::vector<char> text(format.bufferSize(kBlock));
  std::vector<double> times;
  for (int round = 0; round < kRounds; ++round) {
    formats::RecordTally tally;
    std::size_t written = 0;
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t at = 0; at < kRecords; at += kBlock) {
      const std::size_t count = std::min(kBlock, kRecords - at);
      const char* end = format.formatRecords(records.data() + at * recorder::kRecordSize, count,
                                             text.data(), tally);
      written += static_cast<std::size_t>(end - text.data());
    }
    times.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
    *bytes = written;
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main() {
  const std::vector<std::uint8_t> records = typicalRecords();
  const formats::CsvFormat csv{formats::CsvOptions{}};
  const struct {
    const char* name;
    const formats::RecordFormat& format;
  } cases[] = {
      {"text", formats::textFormat(false)},
      {"text, counted", formats::textFormat(true)},
      {"csv", csv},
  };
  for (const auto& c : cases) {
    std::size_t bytes = 0;
    const double ms = medianMs(c.format, records, &bytes);
    std::printf("%-28s %8.1f ms  %7.0f MB/s\n", c.name, ms,
                static_cast<double>(bytes) / ms / 1000.0);
  }
  // Each text line formatter this build has and this processor runs, so
  // that like is compared with like (SSE2 here and in WebAssembly).
  for (const formats::detail::LineFormatter& formatter : formats::detail::lineFormatters()) {
    if (*formatter.missingHere != '\0') continue;
    std::vector<char> text(formats::textFormat().bufferSize(kBlock));
    std::vector<double> times;
    std::size_t bytes = 0;
    for (int round = 0; round < kRounds; ++round) {
      bytes = 0;
      const auto start = std::chrono::steady_clock::now();
      for (std::size_t at = 0; at < kRecords; at += kBlock) {
        const std::size_t count = std::min(kBlock, kRecords - at);
        const char* end =
            formatter.format(records.data() + at * recorder::kRecordSize, count, text.data());
        bytes += static_cast<std::size_t>(end - text.data());
      }
      times.push_back(
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
              .count());
    }
    std::sort(times.begin(), times.end());
    std::printf("text lines, %-16s %8.1f ms  %7.0f MB/s\n", formatter.name, times[kRounds / 2],
                static_cast<double>(bytes) / times[kRounds / 2] / 1000.0);
  }
  return 0;
}
