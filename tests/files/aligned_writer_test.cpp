// The writes beneath an OutputFile once aligned: every write the system is
// given starts and ends on a 64 KiB boundary of the file but the last, the
// bytes are the file's in order, and nothing is held back after finish().
#include "files/aligned_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace files {
namespace {

constexpr std::size_t kUnit = AlignedWriter::kAlignment;

// What the system was given: the file's bytes, and where each write began
// and ended.
struct SystemWrites {
  std::string file;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> writes;

  auto writer() {
    return [this](std::span<const AlignedWriter::Piece> pieces) {
      const std::uint64_t start = file.size();
      for (const files::AlignedWriter::Piece& piece : pieces) file.append(piece.data, piece.size);
      writes.emplace_back(start, file.size());
    };
  }
};

std::string bytesOfSize(std::size_t size, char seed) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(seed + i * 7);
  return bytes;
}

TEST(AlignedWriterTest, WritesWholeUnitsOnceAlignedAndTheRestAtTheEnd) {
  const std::vector<std::vector<std::size_t>> cases = {
      {1},
      {kUnit - 1, 1},
      {kUnit},
      {kUnit + 1},
      {100, 200000, 3},
      {0, kUnit - 1, 0, 2},
      {(1 << 20) + 5, kUnit - 5, 7},
      {3 * kUnit, 3 * kUnit},
  };
  for (const std::vector<std::size_t>& sizes : cases) {
    SCOPED_TRACE(testing::PrintToString(sizes));
    files::AlignedWriter writer;
    writer.align();
    SystemWrites system;
    std::string expected;
    char seed = 1;
    for (const std::size_t size : sizes) {
      const std::string bytes = bytesOfSize(size, seed++);
      writer.write(bytes.data(), bytes.size(), system.writer());
      expected += bytes;
      EXPECT_EQ(writer.written(), expected.size());
      EXPECT_EQ(system.file.size(), expected.size() / kUnit * kUnit)
          << "all but the last unit's part";
    }
    writer.finish(system.writer());
    EXPECT_EQ(system.file, expected);
    for (std::size_t i = 0; i < system.writes.size(); ++i) {
      EXPECT_EQ(system.writes[i].first % kUnit, 0u) << "write " << i << " starts off a boundary";
      if (i + 1 < system.writes.size() || expected.size() % kUnit == 0) {
        EXPECT_EQ(system.writes[i].second % kUnit, 0u) << "write " << i << " ends off a boundary";
      }
    }
    writer.finish(system.writer());
    EXPECT_EQ(system.file, expected) << "finished twice: nothing more";
  }
}

TEST(AlignedWriterTest, PassesWritesOnAsTheyComeUntilAligned) {
  files::AlignedWriter writer;
  SystemWrites system;
  for (const std::size_t size : {std::size_t{5}, kUnit + 3, std::size_t{1}}) {
    writer.write(bytesOfSize(size, 2).data(), size, system.writer());
  }
  writer.finish(system.writer());
  EXPECT_FALSE(writer.aligned());
  EXPECT_EQ(system.writes, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{
                               {0, 5}, {5, 5 + kUnit + 3}, {5 + kUnit + 3, 5 + kUnit + 4}}));
}

}  // namespace
}  // namespace files
