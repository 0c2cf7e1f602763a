// Micro-benchmark of the record formats alone (the fixed-column text and the
// CSV), with no file I/O: bytes produced per second and records per second.
// Built, not run as a test:
//   build/release/bench/format_bench
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "convert/converter.h"
#include "formats/csv_format.h"
#include "formats/format_table.h"
#include "formats/text_format.h"
#include "recorder/layout.h"
#include "recorder/record_encoder.h"

namespace {

// A block the size of half the converter's: records and text stay in the
// caches, so this measures the formatting work, not the memory traffic of a
// real conversion.
constexpr std::size_t kRecords = 4096;

std::vector<std::uint8_t> randomRecords() {
  std::mt19937_64 rng(42);
  std::vector<std::uint8_t> records(kRecords * recorder::kRecordSize);
  for (auto& byte : records) byte = static_cast<std::uint8_t>(rng());
  return records;
}

// Samples within +-999.9 and valid clock fields: every line has its typical width.
std::vector<std::uint8_t> typicalRecords() {
  std::mt19937_64 rng(7);
  std::uniform_int_distribution<int> tenths(-9999, 9999);
  std::vector<std::uint8_t> records(kRecords * recorder::kRecordSize);
  for (std::size_t r = 0; r < kRecords; ++r) {
    std::uint8_t* record = records.data() + r * recorder::kRecordSize;
    for (std::size_t c = 0; c < recorder::kChannelCount; ++c) {
      recorder::encoding::putSample(record + 2 * c, tenths(rng));
    }
    // One draw after another, in this order, so the records stay as they were.
    const auto hour = static_cast<int>(rng() % 24);
    const auto minute = static_cast<int>(rng() % 60);
    const auto second = static_cast<int>(rng() % 60);
    const auto year = recorder::kYearBase + static_cast<int>(rng() % 256);
    const auto month = static_cast<int>(1 + rng() % 12);
    const auto day = static_cast<int>(1 + rng() % 31);
    recorder::encoding::putDateTime(record, year, month, day, hour, minute, second);
  }
  return records;
}

// Times format(records, text), which formats kRecords records into text and
// returns the text's end.
template <typename Format>
void timeBlocks(benchmark::State& state, std::size_t textSize,
                const std::vector<std::uint8_t>& records, Format format) {
  std::vector<char> text(textSize);
  std::int64_t bytes = 0;
  for (auto _ : state) {
    char* const end = format(records.data(), text.data());
    benchmark::DoNotOptimize(text.data());
    benchmark::ClobberMemory();
    bytes += end - text.data();
  }
  state.SetBytesProcessed(bytes);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kRecords));
}

void formatBlocks(benchmark::State& state, const formats::RecordFormat& format,
                  const std::vector<std::uint8_t>& records) {
  timeBlocks(state, format.bufferSize(kRecords), records, [&](const std::uint8_t* in, char* out) {
    formats::RecordTally tally;
    return format.formatRecords(in, kRecords, out, tally);
  });
}

const formats::CsvFormat& csvFormat() {
  static const formats::CsvFormat format{formats::CsvOptions{}};
  return format;
}

// --from and --to around the typical records' middle years: about half the
// records are kept, so the selection's branches are not predictable.
const formats::RecordFormat& rangedCsvFormat() {
  static const std::unique_ptr<const formats::RecordFormat> format = [] {
    formats::FormatRequest request;
    request.range = recorder::TimeRange(recorder::DateTime{1850, 1, 1, 0, 0, 0},
                                        recorder::DateTime{1977, 12, 31, 23, 59, 59});
    return formats::makeFormat(*formats::outputFormatNamed("csv"), request);
  }();
  return *format;
}

void BM_Text_Random(benchmark::State& state) {
  formatBlocks(state, formats::textFormat(), randomRecords());
}
void BM_Text_Typical(benchmark::State& state) {
  formatBlocks(state, formats::textFormat(), typicalRecords());
}
void BM_Csv_Random(benchmark::State& state) { formatBlocks(state, csvFormat(), randomRecords()); }
void BM_Csv_Typical(benchmark::State& state) { formatBlocks(state, csvFormat(), typicalRecords()); }
void BM_Csv_Range_Typical(benchmark::State& state) {
  formatBlocks(state, rangedCsvFormat(), typicalRecords());
}
BENCHMARK(BM_Text_Random);
BENCHMARK(BM_Text_Typical);
BENCHMARK(BM_Csv_Random);
BENCHMARK(BM_Csv_Typical);
BENCHMARK(BM_Csv_Range_Typical);

// Each implementation of the text's record lines this processor runs (the
// one the text format uses is the last), so that they can be compared.
void formatLines(benchmark::State& state, formats::detail::LineFormatter formatter,
                 const std::vector<std::uint8_t>& records) {
  timeBlocks(
      state, formats::textFormat().bufferSize(kRecords), records,
      [&](const std::uint8_t* in, char* out) { return formatter.format(in, kRecords, out); });
}

void registerLineFormatters() {
  static const std::vector<std::uint8_t> random = randomRecords();
  static const std::vector<std::uint8_t> typical = typicalRecords();
  for (const formats::detail::LineFormatter& formatter : formats::detail::lineFormatters()) {
    if (*formatter.missingHere != '\0') continue;  // this processor cannot run it
    const std::string name = std::string("BM_TextLines_") + formatter.name;
    benchmark::RegisterBenchmark((name + "_Random").c_str(), formatLines, formatter, random);
    benchmark::RegisterBenchmark((name + "_Typical").c_str(), formatLines, formatter, typical);
  }
}

}  // namespace

int main(int argc, char** argv) {
  registerLineFormatters();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
