// A recorder file over 4 GiB, sizes and offsets past 2^31 and 2^32 included.
// The file is sparse, so it costs no disk; its text (16 GB) is never written:
// the records are read through RecorderReader and chosen lines formatted.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "convert/converter.h"
#include "files/file_io.h"
#include "formats/text_format.h"
#include "recorder/layout.h"
#include "tests/faults/fault_support.h"
#include "tests/support/reference_converter.h"
#include "tests/support/test_support.h"

namespace faults {
namespace {

using recorder::kHeaderSize;
using recorder::kRecordSize;
using Record = std::array<std::uint8_t, kRecordSize>;

constexpr std::uint64_t k2GiB = std::uint64_t{1} << 31;
constexpr std::uint64_t k4GiB = std::uint64_t{1} << 32;

// The record whose bytes contain the given file offset.
constexpr std::uint64_t recordAt(std::uint64_t offset) {
  return (offset - kHeaderSize) / kRecordSize;
}

std::string lineOf(const std::uint8_t* raw) {
  char text[formats::kRecordLineScratch];
  return std::string(text, formats::formatRecordLine(raw, text));
}

// A sparse recorder file: holes read as zeros, a few records written with
// data. Made in memory-backed /dev/shm when there is one, where reading a
// hole costs nearly nothing; elsewhere reading through the holes takes longer.
class SparseRecorderFile {
 public:
  explicit SparseRecorderFile(std::uint64_t size) {
    const fs::path shm = "/dev/shm";
    const fs::path base =
        fs::is_directory(shm) && ::access(shm.c_str(), W_OK) == 0 ? shm : fs::temp_directory_path();
    path_ = base / ("recorder-sparse-" + std::to_string(::getpid()) + ".rec");
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0 || ::ftruncate(fd_, static_cast<off_t>(size)) != 0) {
      throw std::runtime_error("cannot make a sparse file at " + path_.string());
    }
  }
  ~SparseRecorderFile() {
    ::close(fd_);
    ::unlink(path_.c_str());
  }
  SparseRecorderFile(const SparseRecorderFile&) = delete;
  SparseRecorderFile& operator=(const SparseRecorderFile&) = delete;

  void put(std::uint64_t offset, const std::uint8_t* bytes, std::size_t size) {
    if (::pwrite(fd_, bytes, size, static_cast<off_t>(offset)) != static_cast<ssize_t>(size)) {
      throw std::runtime_error("cannot write into " + path_.string());
    }
  }
  void putRecord(std::uint64_t index, const Record& record) {
    put(kHeaderSize + index * kRecordSize, record.data(), record.size());
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
  int fd_ = -1;
};

class LargeFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::mt19937 rng(4);
    // Records at both ends and across the offsets a 32-bit size or position would break at.
    for (const std::uint64_t index :
         {std::uint64_t{0}, recordAt(k2GiB) - 1, recordAt(k2GiB), recordAt(k4GiB) - 1,
          recordAt(k4GiB), recordAt(k4GiB) + 1, kRecords - 1}) {
      Record record;
      for (auto& byte : record) byte = static_cast<std::uint8_t>(rng());
      written[index] = record;
      file.putRecord(index, record);
    }
    const std::uint8_t header[kHeaderSize] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    file.put(0, header, sizeof header);
    const std::uint8_t trailing[kRecordSize - 1] = {0xFF, 0xFF, 0xFF};  // never a record
    file.put(kSize - sizeof trailing, trailing, sizeof trailing);
  }

  // 4 GiB and a bit, then a partial record that must not count.
  static constexpr std::uint64_t kRecords = recordAt(k4GiB) + 1000;
  static constexpr std::uint64_t kSize = kHeaderSize + kRecords * kRecordSize + kRecordSize - 1;
  SparseRecorderFile file{kSize};
  std::map<std::uint64_t, Record> written;
};

TEST_F(LargeFileTest, CountsAndReadsRecordsPast4GiB) {
  recorder::RecorderReader reader(file.path());
  ASSERT_EQ(reader.fileSize(), kSize);
  ASSERT_GT(reader.fileSize(), k4GiB);
  ASSERT_EQ(reader.recordCount(), kRecords);
  EXPECT_EQ(formats::formatHeaderLine(reader.header()),
            testing_support::referenceConvert(std::string("\1\2\3\4\5\6\7\10\11\12\13\14", 12)));

  const Record hole{};
  const std::string holeLine = testing_support::referenceRecordLine(hole.data());
  const auto block = std::make_unique<std::uint8_t[]>(convert::kRecordsPerBlock * kRecordSize);
  std::uint64_t first = 0;  // index of the first record in the block
  std::size_t checked = 0;
  while (const std::size_t count = reader.readRecords(block.get(), convert::kRecordsPerBlock)) {
    for (auto it = written.lower_bound(first); it != written.end() && it->first < first + count;
         ++it) {
      const std::uint8_t* raw = block.get() + (it->first - first) * kRecordSize;
      ASSERT_EQ(lineOf(raw), testing_support::referenceRecordLine(it->second.data()))
          << "record " << it->first;
      ++checked;
    }
    if (first == convert::kRecordsPerBlock) {  // a record of a hole, anywhere
      ASSERT_EQ(lineOf(block.get() + 17 * kRecordSize), holeLine);
    }
    first += count;
  }
  EXPECT_EQ(first, kRecords) << "every record read once, the partial one not";
  EXPECT_EQ(checked, written.size());
}

// Abandoning the conversion of a huge file (the progress callback is where a
// caller can stop it) leaves no partial text and no temporary file.
TEST_F(LargeFileTest, AbandonedConversionLeavesNothing) {
  testing_support::TempDir dir;
  const fs::path output = dir / "CONVFILE.TXT";
  testing_support::writeFile(output, "an earlier conversion\r\n");
  const auto before = snapshot(dir.path());
  const auto fdsBefore = openDescriptors();
  struct Abandoned {};
  std::uint64_t reportedTotal = 0;
  try {
    files::OutputFile out = files::OutputFile::replacing(output);
    convert::convertFile(file.path(), out, formats::textFormat(),
                         [&](std::uint64_t, std::uint64_t total) {
                           reportedTotal = total;
                           throw Abandoned{};
                         });
    FAIL() << "the conversion was not abandoned";
  } catch (const Abandoned&) {
  }
  EXPECT_EQ(reportedTotal, kRecords);
  EXPECT_EQ(snapshot(dir.path()), before);
  EXPECT_EQ(openDescriptors(), fdsBefore);
}

}  // namespace
}  // namespace faults
