// Compressed recorder files in the window: chosen in the open dialog or
// dropped, converted as the file they hold; the progress bar of one whose
// size is known only at its end; corrupt data reported in the file-error box.
#include <algorithm>
#include <string>
#include <vector>

#include "convert/converter.h"
#include "recorder/record_encoder.h"
#include "tests/support/compressing.h"
#include "tests/support/reference_converter.h"
#include "tests/window/form/form_test_support.h"

namespace window_testing {
namespace {

using platform::Button;
using testing_support::compressed;

struct Format {
  const char* suffix;
  const char* name;
};
void PrintTo(const Format& format, std::ostream* out) { *out << format.name; }
const Format kFormats[] = {{".gz", "gzip"}, {".xz", "xz"}, {".bz2", "bzip2"}, {".zst", "zstd"}};

class Compressed : public WindowTest, public testing::WithParamInterface<Format> {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    if (!testing_support::canCompress(GetParam().name)) GTEST_SKIP() << GetParam().name;
  }
  // A.REC and the suffix in folderName, holding bytes compressed.
  fs::path compressedIn(const std::string& folderName, const std::string& bytes) {
    const fs::path path = folder(folderName) / (std::string("A.REC") + GetParam().suffix);
    testing_support::writeFile(path, compressed(GetParam().name, bytes));
    return path;
  }
};

INSTANTIATE_TEST_SUITE_P(Formats, Compressed, testing::ValuesIn(kFormats),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(Compressed, ChosenOrDroppedConvertsAsTheFileItHolds) {
  const std::string plain =
      recorder::encoding::recorderFile(2 * convert::kRecordsPerBlock + 3, 6, 5);
  const fs::path chosen = compressedIn("LOG", plain);
  user.will(choose(chosen));
  clickOpenConvert();
  EXPECT_EQ(user.seen(), std::vector<std::string>{kOpenDialog});
  EXPECT_EQ(readText(chosen.parent_path() / "CONVFILE.TXT"),
            testing_support::referenceConvert(plain));
  EXPECT_EQ(ConvertDir, chosen.parent_path());

  const fs::path dropped = compressedIn("DROP", plain);
  EXPECT_TRUE(form().TakeDroppedFiles({dropped}));
  runPostedWork();
  EXPECT_EQ(readText(dropped.parent_path() / "CONVFILE.TXT"),
            testing_support::referenceConvert(plain));
  EXPECT_TRUE(isIdle());
}

// Data cut off or corrupt, met deep into the conversion: the box, the
// earlier converted file kept, nothing else left in the folder.
TEST_P(Compressed, CorruptOrCutOffDataShowsTheFileErrorBoxAndKeepsTheEarlierFile) {
  const std::string data = compressed(
      GetParam().name, recorder::encoding::recorderFile(4 * convert::kRecordsPerBlock, 2));
  std::string corrupt = data;
  corrupt[corrupt.size() * 3 / 4] ^= 0x33;
  for (const std::string& damaged : {data.substr(0, data.size() * 3 / 4), corrupt}) {
    const fs::path recorder = compressedIn("LOG", "");
    testing_support::writeFile(recorder, damaged);
    testing_support::writeFile(recorder.parent_path() / "CONVFILE.TXT", "earlier\r\n");
    user.will(choose(recorder)).will(press(Button::Ok));
    clickOpenConvert();
    EXPECT_EQ(readText(recorder.parent_path() / "CONVFILE.TXT"), "earlier\r\n");
    EXPECT_EQ(namesIn(recorder.parent_path()),
              (std::vector<std::string>{"A.REC" + std::string(GetParam().suffix), "CONVFILE.TXT"}));
    EXPECT_TRUE(isIdle());
  }
  EXPECT_EQ(user.seen(),
            (std::vector<std::string>{kOpenDialog, kFileErrorBox, kOpenDialog, kFileErrorBox}));
}

// Of a file whose size is known only at its end (gzip, bzip2), the bar has
// a range of its own and moves forward only, to its end; of one whose format
// stores the size (xz, zstd), it counts the records, as a file's does.
TEST_P(Compressed, TheBarMovesForwardToItsEnd) {
  const RepaintEveryBlock everyStep;
  const std::uint64_t records = 6 * convert::kRecordsPerBlock;
  const fs::path recorder = compressedIn("LOG", recorder::encoding::recorderFile(records, 1));
  std::vector<int> positions;
  int maximum = -1;
  const driver::Watch bar = driver::WatchPosition(*form().TrackBar, [&](int position) {
    positions.push_back(position);
    maximum = form().TrackBar->Max();
  });
  user.will(choose(recorder));
  clickOpenConvert();

  ASSERT_GE(positions.size(), 2u);
  EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
  EXPECT_LT(positions.front(), maximum);
  EXPECT_EQ(positions.back(), maximum);
  const bool sizeStored =
      GetParam().name == std::string("xz") || GetParam().name == std::string("zstd");
  EXPECT_EQ(maximum, sizeStored ? static_cast<int>(records) : 1000);
  EXPECT_TRUE(isIdle());
}

}  // namespace
}  // namespace window_testing
