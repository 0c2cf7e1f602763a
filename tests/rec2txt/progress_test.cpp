// What the progress line says, in the process: a stream's size in binary
// units. The lines on a terminal are held through the program in
// posix_files_test.cpp and stream_test.cpp.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "rec2txt/report.h"

namespace {

TEST(ProgressTest, SizesInBinaryUnitsWithOneDecimal) {
  constexpr std::uint64_t kKiB = 1024;
  constexpr std::uint64_t kMiB = kKiB * 1024;
  const struct {
    std::uint64_t bytes;
    std::string shown;
  } cases[] = {
      {0, "0 B"},
      {12, "12 B"},  // a header alone
      {1023, "1023 B"},
      {1024, "1.0 KiB"},
      {1536, "1.5 KiB"},
      {140012, "136.7 KiB"},
      {kMiB - 52, "1023.9 KiB"},
      // Rounded to one decimal these would be 1024.0 of the smaller unit.
      {kMiB - 51, "1.0 MiB"},
      {kMiB - 1, "1.0 MiB"},
      {12 * kMiB + 3 * kMiB / 10, "12.3 MiB"},
      {5 * kMiB * kKiB + kMiB * kKiB / 2, "5.5 GiB"},
      {UINT64_MAX, "16.0 EiB"},
  };
  for (const auto& c : cases) EXPECT_EQ(rec2txt::readableSize(c.bytes), c.shown) << c.bytes;
}

}  // namespace
