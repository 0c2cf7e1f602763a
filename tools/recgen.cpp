// Writes synthetic recorder files for the samples, tests and benchmarks.
//   realistic: slowly varying channels, a clock ticking once a second, and
//              now and then a sample without value.
//   random:    every byte random, so every field and sample value occurs.
#include <getopt.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "recorder/layout.h"
#include "recorder/record_encoder.h"

namespace {

using recorder::kRecordSize;

// Seconds since 2009-07-03 00:00:00 broken into the record's clock fields
// (a 31-day month is enough for the sample sizes this is used for).
void putClock(std::uint8_t* record, std::uint64_t second) {
  // The clock starts at 14:05:09, which is 50709 seconds into the day, so record 35691 is the
  // first one of the next day.
  const std::uint64_t start = 14 * 3600 + 5 * 60 + 9;
  const std::uint64_t t = start + second;
  // The day runs from 3 to 30 and then starts again at 3, so it stays a valid day of July however
  // many records are written.
  recorder::encoding::putDateTime(record, 2009, 7, static_cast<int>(3 + t / 86400 % 28),
                                  static_cast<int>(t / 3600 % 24), static_cast<int>(t / 60 % 60),
                                  static_cast<int>(t % 60));
}

void makeRealistic(std::uint8_t* record, std::uint64_t index, std::mt19937_64& rng) {
  for (std::size_t channel = 0; channel < recorder::kChannelCount; ++channel) {
    // About one sample in 200 has no value. It takes a second draw from rng for its byte, so
    // adding or removing a draw here changes everything generated after it.
    if (rng() % 200 == 0) {
      recorder::encoding::putNoValue(record + 2 * channel, static_cast<std::uint8_t>(rng()));
      continue;
    }
    // Each channel has its own period and offset, so the curves differ. For index 0, channel 1
    // gives 400 * sin(1) + 25 = 361.59, stored in tenths as 3616.
    const double phase = static_cast<double>(index) / (50.0 + 13.0 * channel);
    const double value = 400.0 * std::sin(phase + channel) + 25.0 * channel;
    recorder::encoding::putSample(record + 2 * channel, static_cast<int>(std::lround(value * 10)));
  }
  putClock(record, index);
}

constexpr const char* kUsage =
    "Writes a synthetic recorder file.\n"
    "Usage: recgen [-n RECORDS] [--seed N] [--kind realistic|random] OUTPUT\n"
    "  -n, --records N  number of records (100)\n"
    "      --seed N     seed of the random generator (1)\n"
    "      --kind KIND  realistic (the default) or random\n";

// A whole number, or nothing.
std::optional<std::uint64_t> numberOf(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character that is no digit, so "12x" fails on the end check,
  // while "", "-1" and numbers beyond 64 bits fail with an error.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

int usageError(const std::string& problem) {
  std::cerr << "recgen: " << problem << "\n" << kUsage;
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t records = 100;
  std::uint64_t seed = 1;
  std::string kind = "realistic";
  // The long options return these letters, but only n and h are in the short option string, so -s
  // and -k end up as '?'.
  const option options[] = {{"records", required_argument, nullptr, 'n'},
                            {"seed", required_argument, nullptr, 's'},
                            {"kind", required_argument, nullptr, 'k'},
                            {"help", no_argument, nullptr, 'h'},
                            {nullptr, 0, nullptr, 0}};
  opterr = 0;  // the one message is our own
  for (int c; (c = ::getopt_long(argc, argv, "n:h", options, nullptr)) != -1;) {
    const std::string value = optarg != nullptr ? optarg : "";
    if (c == 'h') {
      std::cout << kUsage;
      return 0;
    }
    if (c == '?') return usageError("unknown option or missing value");
    if (c == 'k') {
      if (value != "realistic" && value != "random") return usageError("--kind: " + value);
      kind = value;
      continue;
    }
    // Only 'n' and 's' get this far, which is why the two choices below test for 'n' alone.
    const auto number = numberOf(value);
    if (!number) return usageError(std::string(c == 'n' ? "--records" : "--seed") + ": " + value);
    (c == 'n' ? records : seed) = *number;
  }
  if (optind + 1 != argc) return usageError("name one OUTPUT file");
  const std::string output = argv[optind];

  // The raw draws are used without a distribution, whose results could differ between standard
  // libraries.
  std::mt19937_64 rng(seed);
  // An existing file is emptied here, so all arguments are checked before this point.
  std::ofstream out(output, std::ios::binary | std::ios::trunc);
  if (!out) {
    std::cerr << "recgen: cannot create " << output << "\n";
    return 1;
  }
  recorder::RecorderHeader header = recorder::encoding::kTypicalHeader;
  if (kind == "random") {
    for (auto& byte : header.bytes) byte = static_cast<std::uint8_t>(rng());
  }
  out.write(reinterpret_cast<const char*>(header.bytes.data()), header.bytes.size());

  std::vector<std::uint8_t> block(kRecordSize * 4096);
  // The inner loop advances index. 10000 records go out in blocks of 4096, 4096 and 1808; with 0
  // records the file holds just the header.
  for (std::uint64_t index = 0; index < records;) {
    const std::uint64_t count = std::min<std::uint64_t>(4096, records - index);
    for (std::uint64_t i = 0; i < count; ++i, ++index) {
      std::uint8_t* record = block.data() + i * kRecordSize;
      if (kind == "random") {
        for (std::size_t b = 0; b < kRecordSize; ++b) record[b] = static_cast<std::uint8_t>(rng());
      } else {
        // The block is reused, so bytes that makeRealistic does not set would otherwise keep
        // values from the block before.
        std::fill(record, record + kRecordSize, 0);
        makeRealistic(record, index, rng);
      }
    }
    out.write(reinterpret_cast<const char*>(block.data()),
              static_cast<std::streamsize>(count * kRecordSize));
  }
  // Closing flushes what is still buffered, and a failed stream stays failed, so the one check
  // after it covers every write above.
  out.close();
  if (!out) {
    std::cerr << "recgen: cannot write " << output << "\n";
    return 1;
  }
  return 0;
}
