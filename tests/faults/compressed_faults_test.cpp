// Compressed recorder files whose data is corrupt or cut off, through the
// core (as the window converts) and through rec2txt: an error naming the
// file, nothing written and no temporary file or descriptor left, whether
// the fault is met on opening or deep into the conversion. And a compressed
// file changed while it is read, as any other.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>

#include "recorder/layout.h"
#include "recorder/record_encoder.h"
#include "tests/faults/expect_clean_failure.h"
#include "tests/faults/fault_support.h"
#include "tests/support/compressing.h"
#include "tests/support/test_support.h"

namespace faults {
namespace {

using recorder::encoding::recorderFile;
using testing_support::compressed;
using testing_support::TempDir;
using testing_support::writeFile;

struct Format {
  const char* suffix;
  const char* name;
};
void PrintTo(const Format& format, std::ostream* out) { *out << format.name; }
const Format kFormats[] = {{".gz", "gzip"}, {".xz", "xz"}, {".bz2", "bzip2"}, {".zst", "zstd"}};

// What is done to the compressed data, at a share of its length.
struct Damage {
  const char* name;
  double at;  // where, as a share of the data's length
  bool cut;   // cut off there; otherwise a byte changed
  const char* reason;
};
void PrintTo(const Damage& damage, std::ostream* out) { *out << damage.name; }
const Damage kDamages[] = {
    {"CutOffEarly", 0.01, true, "ends early; the file may be cut off"},
    {"CutOffLate", 0.9, true, "ends early; the file may be cut off"},
    {"CorruptEarly", 0.01, false, "is corrupt"},
    {"CorruptLate", 0.9, false, "is corrupt"},
};

class CompressedFaultTest : public testing::TestWithParam<std::tuple<Format, Damage, Via>> {
 protected:
  void SetUp() override {
    if (!testing_support::canCompress(format().name)) GTEST_SKIP() << format().name;
  }
  const Format& format() const { return std::get<0>(GetParam()); }

  TempDir dir;
};

TEST_P(CompressedFaultTest, IsAnErrorNamingTheFileAndWritesNothing) {
  const auto& [format, damage, via] = GetParam();
  // Blocks of the converter enough that a late fault is met while earlier
  // blocks are written.
  std::string data = compressed(format.name, recorderFile(8 * convert::kRecordsPerBlock, 3));
  const auto at = static_cast<std::size_t>(static_cast<double>(data.size()) * damage.at);
  if (damage.cut) {
    data.resize(at);
  } else {
    data[at] = static_cast<char>(data[at] ^ 0x5a);
  }
  const fs::path input = dir / (std::string("day1.rec") + format.suffix);
  writeFile(input, data);
  const fs::path output = dir / "day1.txt";
  writeFile(output, kEarlierText);
  const auto before = snapshot(dir.path());

  const Outcome outcome = convert(via, input, output);
  expectCleanFailure(via, outcome, input,
                     std::string("the ") + format.name + " data " + damage.reason);
  EXPECT_EQ(snapshot(dir.path()), before) << "no partial or temporary file, the earlier one kept";
}

INSTANTIATE_TEST_SUITE_P(Faults, CompressedFaultTest,
                         testing::Combine(testing::ValuesIn(kFormats), testing::ValuesIn(kDamages),
                                          testing::Values(Via::Core, Via::Rec2txt)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  std::get<1>(info.param).name +
                                  testing::PrintToString(std::get<2>(info.param));
                         });

// The compressed file is read up to its size when opened: grown or
// rewritten meanwhile, it is the file's change that is reported, as for a
// file read as records (what it grew by is not read, the bytes rewritten are
// the same), and nothing is written.
TEST(CompressedChangingTest, ChangedWhileReadIsAnErrorAndWritesNothing) {
  TempDir dir;
  const fs::path input = dir / "day1.rec.gz";
  const fs::path output = dir / "day1.txt";
  const std::string data = compressed("gzip", recorderFile(16 * convert::kRecordsPerBlock, 4));
  const std::vector<std::pair<const char*, std::function<void()>>> changes = {
      {"grows", [&] { std::ofstream(input, std::ios::binary | std::ios::app) << data; }},
      // Its modification time set a second on, as a rewrite on a later tick
      // of the file clock would have stamped it.
      {"is rewritten with the same bytes",
       [&] {
         const fs::file_time_type modified = fs::last_write_time(input);
         {
           std::fstream file(input, std::ios::binary | std::ios::in | std::ios::out);
           file << data;
         }
         fs::last_write_time(input, modified + std::chrono::seconds(1));
       }},
  };
  for (const auto& [what, change] : changes) {
    writeFile(input, data);
    writeFile(output, kEarlierText);
    const auto before = snapshot(dir.path());
    bool changed = false;
    const Outcome outcome = convert(Via::Core, input, output, [&](std::uint64_t, std::uint64_t) {
      if (!std::exchange(changed, true)) change();
    });
    expectCleanFailure(Via::Core, outcome, input, "changed while it was read");
    auto after = snapshot(dir.path());
    after.erase("day1.rec.gz");
    auto expected = before;
    expected.erase("day1.rec.gz");
    EXPECT_EQ(after, expected) << "the file " << what;
  }
}

}  // namespace
}  // namespace faults
