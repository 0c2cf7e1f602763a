// Compressed recorder files read through RecorderReader: the same header and
// records as the file uncompressed, whatever the format; corrupt and cut-off
// data refused; the signature of a compressed file read as records told.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "files/quoting.h"
#include "recorder/compression.h"
#include "recorder/reader.h"
#include "recorder/record_encoder.h"
#include "tests/support/compressing.h"
#include "tests/support/test_support.h"

namespace recorder {
namespace {

using encoding::recorderFile;
using testing_support::compressed;
using testing_support::TempDir;
using testing_support::writeFile;

// The formats read, as the table has them: the suffix, the name, whether the
// record count is known on opening (stored size).
struct Format {
  const char* suffix;
  const char* name;
  bool sizeStored;
};
void PrintTo(const Format& format, std::ostream* out) { *out << format.name; }
const Format kFormats[] = {
    {".gz", "gzip", false},
    {".xz", "xz", true},
    {".bz2", "bzip2", false},
    {".zst", "zstd", true},
};

std::string PrintFormat(const testing::TestParamInfo<Format>& info) { return info.param.name; }

class CompressedReaderTest : public testing::TestWithParam<Format> {
 protected:
  void SetUp() override {
    if (!testing_support::canCompress(GetParam().name)) {
      GTEST_SKIP() << "this build does not read " << GetParam().name;
    }
  }

  // The file of bytes, compressed in the format (in several members,
  // streams or frames when parts are given: each of their sizes).
  std::filesystem::path write(const std::string& bytes, const std::vector<std::size_t>& parts = {},
                              testing_support::Compression how = {}) {
    std::string data;
    std::size_t at = 0;
    for (const std::size_t part : parts) {
      data += compressed(GetParam().name, bytes.substr(at, part), how);
      at += part;
    }
    if (at < bytes.size() || parts.empty())
      data += compressed(GetParam().name, bytes.substr(at), how);
    const auto path = dir / (std::string("day1.rec") + GetParam().suffix);
    writeFile(path, data);
    return path;
  }

  // Everything the reader gives of the file: the header, then every record.
  static std::string readAll(RecorderReader& reader) {
    std::string bytes(reinterpret_cast<const char*>(reader.header().bytes.data()), kHeaderSize);
    std::vector<std::uint8_t> block(1000 * kRecordSize);
    while (const std::size_t got = reader.readRecords(block.data(), 1000)) {
      bytes.append(reinterpret_cast<const char*>(block.data()), got * kRecordSize);
    }
    return bytes;
  }

  TempDir dir;
};

INSTANTIATE_TEST_SUITE_P(Formats, CompressedReaderTest, testing::ValuesIn(kFormats), PrintFormat);

// Sizes at the edges: no byte, part of the header, the header alone, one
// record, a partial record after the last, more than a block of the
// converter, and more than the reader's compressed chunk (256 KiB).
TEST_P(CompressedReaderTest, ReadsWhatTheUncompressedFileHolds) {
  struct Case {
    std::uint64_t records;
    std::size_t trailing;
    std::size_t cutHeaderTo;  // a file shorter than its header: its size; 0 for a whole header
  };
  const Case cases[] = {{0, 0, 0}, {0, 0, 5}, {1, 0, 0}, {3, 27, 0}, {20000, 11, 0}};
  for (const Case& c : cases) {
    std::string plain = recorderFile(c.records, 7, c.trailing);
    if (c.cutHeaderTo != 0) plain.resize(c.cutHeaderTo);
    SCOPED_TRACE(std::to_string(plain.size()) + " bytes");
    const std::filesystem::path path = write(plain);
    RecorderReader reader(path);
    EXPECT_TRUE(reader.isStream()) << "read in order, through the decompressor";
    EXPECT_EQ(reader.version().size, std::filesystem::file_size(path)) << "the compressed file's";
    EXPECT_EQ(reader.compression()->name, GetParam().name);
    EXPECT_EQ(reader.countKnown(), GetParam().sizeStored);
    // The header (its missing bytes 0), then the whole records.
    std::string expected = plain.substr(0, plain.size() - c.trailing);
    expected.resize(std::max<std::size_t>(expected.size(), kHeaderSize), '\0');
    EXPECT_EQ(readAll(reader), expected);
    EXPECT_EQ(reader.recordCount(), c.records);
    EXPECT_EQ(reader.fileSize(), plain.size());
    EXPECT_EQ(reader.trailingBytes(), c.trailing);
    EXPECT_EQ(reader.missingHeaderBytes(), c.cutHeaderTo == 0 ? 0 : kHeaderSize - c.cutHeaderTo);
    EXPECT_EQ(reader.signature(), nullptr);
  }
}

// Members (gzip, bzip2), streams (xz) or frames (zstd) one after another are
// one file, as zcat, xzcat, bzcat and zstdcat read them; parts that end
// inside a record and inside the header too.
TEST_P(CompressedReaderTest, ReadsEveryPartOfAFileInSeveralParts) {
  const std::string plain = recorderFile(5000, 3, 9);
  RecorderReader reader(write(plain, {5, 1000, 60000}));
  EXPECT_EQ(readAll(reader), plain.substr(0, plain.size() - 9));
  EXPECT_EQ(reader.recordCount(), 5000u);
  EXPECT_EQ(reader.trailingBytes(), 9u);
}

// Of a format that stores no size, or a zstd frame written without it (from a
// pipe), the count is known at the end, or once countRecords has measured it.
TEST_P(CompressedReaderTest, CountsRecordsWhenTheSizeIsNotStored) {
  const std::string plain = recorderFile(3000, 5, 4);
  RecorderReader reader(write(plain, {}, {.storeSize = false}));
  const bool stored = GetParam().sizeStored && std::string(GetParam().name) != "zstd";
  ASSERT_EQ(reader.countKnown(), stored);
  std::vector<std::uint8_t> block(1000 * kRecordSize);
  ASSERT_EQ(reader.readRecords(block.data(), 1000), 1000u);
  if (!stored) {
    EXPECT_EQ(reader.recordCount(), 1000u) << "so far";
    EXPECT_GE(reader.expectedRecords(), 1000u) << "an estimate from the share decompressed";
  }
  reader.countRecords();
  EXPECT_TRUE(reader.countKnown());
  EXPECT_EQ(reader.recordCount(), 3000u);
  EXPECT_EQ(reader.fileSize(), plain.size());
  EXPECT_EQ(reader.position(), 1000u) << "measured beside the reading";
  EXPECT_EQ(readAll(reader).substr(kHeaderSize),
            plain.substr(kHeaderSize + 1000 * kRecordSize, 2000 * kRecordSize));
  EXPECT_EQ(reader.expectedRecords(), 3000u);
}

// Forwards by decompressing up to the record, back by starting again.
TEST_P(CompressedReaderTest, SeeksForwardsAndBack) {
  const std::string plain = recorderFile(5000, 9);
  RecorderReader reader(write(plain));
  std::vector<std::uint8_t> record(kRecordSize);
  for (const std::uint64_t index : {4000u, 10u, 4999u, 0u}) {
    reader.seekRecord(index);
    ASSERT_EQ(reader.readRecords(record.data(), 1), 1u) << index;
    EXPECT_EQ(
        std::memcmp(record.data(), plain.data() + kHeaderSize + index * kRecordSize, kRecordSize),
        0)
        << index;
  }
  reader.seekRecord(5000);
  EXPECT_EQ(reader.readRecords(record.data(), 1), 0u);
}

// Every shorter length of the data is cut off, and every byte changed in the
// middle of its records corrupt (the formats' checks: CRC-32, CRC-64, zstd's
// checksum): a files::FileError naming the file, never fewer records or other
// ones. Cut-off data that ends where a part ends is a whole file of fewer
// parts, as for zcat: not tried here.
TEST_P(CompressedReaderTest, RefusesDataCutOffOrCorrupt) {
  const std::string plain = recorderFile(30, 11);
  const std::filesystem::path path = write(plain);
  const std::string whole = testing_support::readFile(path);
  const auto expectRefused = [&](const std::string& data, const std::string& reason) {
    writeFile(path, data);
    try {
      RecorderReader reader(path);
      readAll(reader);
      ADD_FAILURE() << "read without an error";
    } catch (const files::FileError& error) {
      EXPECT_EQ(error.path(), path);
      EXPECT_NE(error.reason().find(std::string("the ") + GetParam().name + " data"),
                std::string::npos)
          << error.what();
      if (!reason.empty()) {
        EXPECT_NE(error.reason().find(reason), std::string::npos) << error.what();
      }
    }
  };
  for (std::size_t size = 0; size < whole.size(); ++size) {
    SCOPED_TRACE("cut to " + std::to_string(size) + " of " + std::to_string(whole.size()));
    expectRefused(whole.substr(0, size), "");
  }
  std::string changed = whole;
  changed[changed.size() / 2] ^= 0x55;
  expectRefused(changed, "corrupt");
}

TEST(CompressedFormatTest, NamesAreReadByTheirSuffixInAnyCase) {
  struct Case {
    const char* name;
    const char* format;  // null: read as records
    const char* without;
  };
  const Case cases[] = {
      {"day1.rec.gz", "gzip", "day1.rec"},
      {"DAY1.REC.GZ", "gzip", "DAY1.REC"},
      {"day1.rec.xz", "xz", "day1.rec"},
      {"day1.rec.Bz2", "bzip2", "day1.rec"},
      {"day1.rec.zst", "zstd", "day1.rec"},
      {"day1.rec", nullptr, "day1.rec"},
      {"day1.rec.zip", nullptr, "day1.rec.zip"},  // an archive is not read
      {"day1.gz.rec", nullptr, "day1.gz.rec"},
      {"day1.rec.gzip", nullptr, "day1.rec.gzip"},
      {".gz", nullptr, ".gz"},  // a hidden file's name, no suffix
  };
  for (const Case& c : cases) {
    const CompressedFormat* format = compressedFormatOfName(c.name);
    EXPECT_EQ(format == nullptr ? std::string("none") : std::string(format->name),
              c.format == nullptr ? "none" : c.format)
        << c.name;
    EXPECT_EQ(withoutCompressionSuffix(c.name), c.without) << c.name;
  }
}

// A file read as records whose first bytes are a compressed or archive
// format's signature: read all the same, the format told.
TEST(SignatureTest, TellsTheFormatAFileReadAsRecordsStartsLike) {
  struct Case {
    std::string firstBytes;
    const char* format;  // null: none
  };
  const Case cases[] = {
      {"\x1f\x8b", "gzip"},
      {std::string("\xfd"
                   "7zXZ\0",
                   6),
       "xz"},
      {"BZh9", "bzip2"},
      {"\x28\xb5\x2f\xfd", "zstd"},
      {"PK\x03\x04", "zip"},
      {std::string("\xfd"
                   "7zXZ\1",
                   6),
       nullptr},            // one byte off
      {"PK\x03", nullptr},  // a file shorter than the signature
      {"\x1f", nullptr},
      {encoding::bytesOf(encoding::kTypicalHeader), nullptr},
  };
  TempDir dir;
  for (const Case& c : cases) {
    for (const std::string& bytes :
         {c.firstBytes, c.firstBytes + recorderFile(3).substr(c.firstBytes.size())}) {
      writeFile(dir / "day1.rec", bytes);
      const RecorderReader reader(dir / "day1.rec");
      EXPECT_EQ(reader.signature() == nullptr ? "none" : std::string(reader.signature()->name),
                c.format == nullptr ? "none" : c.format)
          << testing::PrintToString(bytes.substr(0, 6));
      EXPECT_FALSE(reader.isStream());
    }
  }
}

// A build without a format's library names the file and says so (on
// Windows: every format but gzip).
TEST(CompressedFormatTest, AFormatThisBuildDoesNotReadIsRefusedByName) {
  TempDir dir;
  int refused = 0;
  for (const CompressedFormat& format : compressedFormats()) {
    if (format.readable() || format.suffix.empty()) continue;
    const auto path = dir / ("day1.rec" + std::string(format.suffix));
    writeFile(path, recorderFile(2));
    try {
      RecorderReader reader(path);
      ADD_FAILURE() << "read " << format.name;
    } catch (const files::FileError& error) {
      ++refused;
      EXPECT_EQ(error.code(), std::errc::not_supported);
      EXPECT_EQ(error.what(),
                "cannot open " + files::quotedPath(path) + ": " + std::string(format.name) +
                    "-compressed files are not read by this build; decompress it first");
    }
  }
  if (refused == 0) GTEST_SKIP() << "this build reads every format";
}

}  // namespace
}  // namespace recorder
