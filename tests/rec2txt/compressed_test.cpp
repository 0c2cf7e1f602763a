// Compressed recorder files through rec2txt: converted as the file they
// hold, found in folders, their outputs named without the suffix and planned
// as any other's; and the warning for a recorder file that looks compressed.
#include <cctype>
#include <chrono>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "recorder/compression.h"
#include "tests/rec2txt/rec2txt_fixture.h"
#include "tests/support/compressing.h"

namespace {

using namespace rec2txt_testing;
using testing_support::compressed;
using testing_support::listDir;
using testing_support::ProcessResult;
using testing_support::readFile;
using testing_support::writeFile;
namespace fs = std::filesystem;

struct Format {
  const char* suffix;
  const char* name;
};
void PrintTo(const Format& format, std::ostream* out) { *out << format.name; }
const Format kFormats[] = {{".gz", "gzip"}, {".xz", "xz"}, {".bz2", "bzip2"}, {".zst", "zstd"}};

class CompressedTest : public Rec2txtTest, public testing::WithParamInterface<Format> {
 protected:
  void SetUp() override {
    if (!testing_support::canCompress(GetParam().name)) {
      GTEST_SKIP() << "this build does not read " << GetParam().name;
    }
  }
  // name + the format's suffix, holding bytes compressed.
  fs::path writeCompressed(const std::string& name, const std::string& bytes) {
    const fs::path path = dir / (name + GetParam().suffix);
    writeFile(path, compressed(GetParam().name, bytes));
    return path;
  }
};

INSTANTIATE_TEST_SUITE_P(Formats, CompressedTest, testing::ValuesIn(kFormats),
                         [](const auto& info) { return std::string(info.param.name); });

// The text and the CSV, byte for byte those of the file uncompressed, and
// named as its outputs are: more than a block of the converter, and a
// partial record at the end.
TEST_P(CompressedTest, ConvertsAsTheUncompressedFileToTheSameNames) {
  const std::string bytes = recorder::encoding::recorderFile(40000, 4, 13);
  writeFile(dir / "plain.rec", bytes);
  fs::create_directory(dir / "zipped");
  const fs::path input = writeCompressed("zipped/plain.rec", bytes);
  for (const std::vector<std::string>& format :
       {std::vector<std::string>{}, std::vector<std::string>{"--format", "csv"}}) {
    const std::string extension = format.empty() ? ".txt" : ".csv";
    std::vector<std::string> args = format;
    args.push_back("plain.rec");
    ASSERT_EQ(rec2txt(args).exitStatus, kAllConverted);
    args.back() = "zipped/plain.rec" + std::string(GetParam().suffix);
    const ProcessResult result = rec2txt(args);
    EXPECT_EQ(result.exitStatus, kAllConverted) << result.err;
    EXPECT_EQ(readFile(dir / ("zipped/plain" + extension)), readFile(dir / ("plain" + extension)));
    EXPECT_NE(result.err.find("13 bytes after the last whole record ignored"), std::string::npos)
        << result.err;
  }
  EXPECT_EQ(listDir(dir / "zipped"),
            (std::vector<std::string>{"plain.csv", "plain.rec" + std::string(GetParam().suffix),
                                      "plain.txt"}));
}

// A folder's compressed recorder files are found, in any case, with and
// without -r; a compressed file of another name is not.
TEST_P(CompressedTest, FoldersAreSearchedForCompressedRecorderFiles) {
  fs::create_directories(dir / "logs/sub");
  std::string upper = GetParam().suffix;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  writeCompressed("logs/a.rec", recorderBytes(1));
  writeFile(dir / ("logs/B.REC" + upper), compressed(GetParam().name, recorderBytes(2)));
  writeCompressed("logs/sub/c.rec", recorderBytes(3));
  writeCompressed("logs/notes.txt", "not a recorder file");
  const ProcessResult flat = rec2txt({"logs"});
  EXPECT_EQ(flat.exitStatus, kAllConverted) << flat.err;
  writeFile(dir / "a.rec", recorderBytes(1));
  writeFile(dir / "B.REC", recorderBytes(2));
  writeFile(dir / "c.rec", recorderBytes(3));
  ASSERT_EQ(rec2txt({"a.rec", "B.REC", "c.rec"}).exitStatus, kAllConverted);
  EXPECT_EQ(readFile(dir / "logs/a.txt"), readFile(dir / "a.txt"));
  EXPECT_EQ(readFile(dir / "logs/B.txt"), readFile(dir / "B.txt"));
  EXPECT_FALSE(fs::exists(dir / "logs/notes.txt")) << "not a recorder file's name";
  EXPECT_FALSE(fs::exists(dir / "logs/sub/c.txt")) << "not searched without -r";

  const ProcessResult deep = rec2txt({"-r", "-d", "out", "logs"});
  EXPECT_EQ(deep.exitStatus, kAllConverted) << deep.err;
  EXPECT_EQ(readFile(dir / "out/sub/c.txt"), readFile(dir / "c.txt"));
}

// What is planned of a compressed file's output as of any: two inputs of one
// output (day1.rec and day1.rec.gz), --update against the compressed file's
// time, and an output that is the input itself.
TEST_P(CompressedTest, OutputsArePlannedAsAnyOthers) {
  const fs::path zipped = writeCompressed("day1.rec", recorderBytes(2));
  makeInput("day1.rec", 1);
  const ProcessResult both = rec2txt({"-q", "day1.rec", zipped.filename().string()});
  EXPECT_EQ(both.exitStatus, kSomeFailed);
  EXPECT_EQ(both.err, "rec2txt: error: '" + zipped.filename().string() +
                          "' skipped: its output 'day1.txt' is already written from 'day1.rec'\n");

  // day1.txt is newer than the compressed file: up to date; then older.
  const auto past = fs::last_write_time(dir / "day1.txt") - std::chrono::hours(1);
  fs::last_write_time(zipped, past);
  const ProcessResult upToDate = rec2txt({"-u", "-v", zipped.filename().string()});
  EXPECT_EQ(upToDate.exitStatus, kAllConverted) << upToDate.err;
  EXPECT_NE(upToDate.err.find(": up to date"), std::string::npos) << upToDate.err;
  fs::last_write_time(dir / "day1.txt", past - std::chrono::hours(1));
  const ProcessResult newer = rec2txt({"-u", zipped.filename().string()});
  EXPECT_EQ(newer.exitStatus, kAllConverted) << newer.err;
  writeFile(dir / "plain2.rec", recorderBytes(2));
  ASSERT_EQ(rec2txt({"plain2.rec"}).exitStatus, kAllConverted);
  EXPECT_EQ(readFile(dir / "day1.txt"), readFile(dir / "plain2.txt"));

  const ProcessResult itself =
      rec2txt({"-f", "-o", zipped.filename().string(), zipped.filename().string()});
  EXPECT_EQ(itself.exitStatus, kSomeFailed);
  EXPECT_NE(itself.err.find("is the input file itself"), std::string::npos) << itself.err;
}

// A file read as records that starts as a compressed or archive format does:
// converted all the same, with a warning that names the format and what
// would read it, and its format in the JSON summary.
TEST_F(Rec2txtTest, FileThatLooksCompressedIsConvertedWithAWarning) {
  struct Case {
    std::string firstBytes;
    std::string warning;  // after "rec2txt: warning: 'day1.rec': "
    const char* json;
  };
  const Case cases[] = {
      {"\x1f\x8b", "looks gzip-compressed; rename it to 'day1.rec.gz' to read it decompressed",
       "gzip"},
      {std::string("\xfd"
                   "7zXZ\0",
                   6),
       "looks xz-compressed; rename it to 'day1.rec.xz' to read it decompressed", "xz"},
      {"BZh9", "looks bzip2-compressed; rename it to 'day1.rec.bz2' to read it decompressed",
       "bzip2"},
      {"\x28\xb5\x2f\xfd",
       "looks zstd-compressed; rename it to 'day1.rec.zst' to read it decompressed", "zstd"},
      {"PK\x03\x04", "looks like a zip archive; extract the recorder file from it to read it",
       "zip"},
  };
  for (const Case& c : cases) {
    const std::string bytes = c.firstBytes + recorderBytes(1, 5).substr(c.firstBytes.size());
    writeFile(dir / "day1.rec", bytes);
    const ProcessResult result = rec2txt({"-f", "--summary", "json", "day1.rec"});
    EXPECT_EQ(result.exitStatus, kAllConverted) << result.err;
    EXPECT_EQ(result.err, "rec2txt: warning: 'day1.rec': " + c.warning + "\n");
    EXPECT_EQ(nlohmann::json::parse(result.out)["files"][0]["signature"], c.json) << result.out;
    writeFile(dir / "plain.rec", bytes);
    ASSERT_EQ(rec2txt({"-f", "-q", "plain.rec"}).exitStatus, kAllConverted);
    EXPECT_EQ(readFile(dir / "day1.txt"), readFile(dir / "plain.txt")) << "read as records";
  }
  writeFile(dir / "day1.rec", recorderBytes(1));
  const ProcessResult plain = rec2txt({"-f", "--summary", "json", "day1.rec"});
  EXPECT_EQ(plain.err, "");
  EXPECT_TRUE(nlohmann::json::parse(plain.out)["files"][0]["signature"].is_null()) << plain.out;
}

// Where this build has no library for a format (Windows: all but gzip),
// the file is refused by its name, and the run goes on with the others.
TEST_F(Rec2txtTest, FormatThisBuildDoesNotReadIsAnErrorNamingTheFile) {
  std::vector<std::string> refused;
  for (const recorder::CompressedFormat& format : recorder::compressedFormats()) {
    if (!format.readable() && !format.suffix.empty()) {
      refused.push_back(std::string(format.name));
      // Names of their own, whose outputs do not meet.
      writeFile(dir / (refused.back() + ".rec" + std::string(format.suffix)), recorderBytes(1));
    }
  }
  if (refused.empty()) GTEST_SKIP() << "this build reads every format";
  makeInput("plain.rec");
  const ProcessResult result = rec2txt({"."});
  EXPECT_EQ(result.exitStatus, kSomeFailed);
  for (const std::string& name : refused) {
    const std::regex error("rec2txt: error: cannot open '[^']*" + name +
                           "\\.rec\\.[a-z0-9]+': " + name +
                           "-compressed files are not read by this build; decompress it first\n");
    EXPECT_TRUE(std::regex_search(result.err, error)) << result.err;
    EXPECT_FALSE(fs::exists(dir / (name + ".txt")));
  }
  EXPECT_TRUE(fs::exists(dir / "plain.txt"));
}

}  // namespace
