// OPEN / CONVERT and SAVE AS... on a recorder card: FAT and exFAT mounted
// through FUSE, which keep no owners or modes and ignore the case of names,
// each spelling of a name showing an inode number of its own. The cases
// skip, saying why, where no card can be mounted (no root, no FUSE).
#include <memory>
#include <string>
#include <vector>

#include "tests/support/reference_converter.h"
#include "tests/support/removable_media.h"
#include "tests/window/form/form_test_support.h"

namespace window_testing {
namespace {

using platform::Button;
using testing_support::MountedCard;
using testing_support::referenceConvert;
using testing_support::writeFile;

class OnACard : public WindowTest, public ::testing::WithParamInterface<MountedCard::Kind> {
 protected:
  void SetUp() override {
    std::string whyNot;
    card = MountedCard::mount(GetParam(), whyNot);
    if (!card) GTEST_SKIP() << whyNot;
  }

  std::unique_ptr<MountedCard> card;
};

INSTANTIATE_TEST_SUITE_P(Cards, OnACard,
                         ::testing::Values(MountedCard::Kind::ExFat, MountedCard::Kind::Fat),
                         [](const auto& info) { return std::string(nameOf(info.param)); });

// The second conversion replaces the first one's CONVFILE.TXT, and a copy
// replaces an earlier one, on a file system that can keep neither owner nor
// mode (fusefat refuses fchown and fchmod).
TEST_P(OnACard, ConvertsAndCopiesOverEarlierFiles) {
  writeFile(*card / "A.REC", recorderFile(3));
  writeFile(*card / "B.REC", recorderFile(4));
  user.will(choose(*card / "A.REC")).will(choose(*card / "B.REC"));
  clickOpenConvert();
  clickOpenConvert();
  user.will(choose(*card / "day1.txt")).will(choose(*card / "day1.txt")).will(press(Button::Ok));
  clickSaveAs();
  clickSaveAs();
  EXPECT_EQ(user.seen(), (std::vector<std::string>{kOpenDialog, kOpenDialog, kSaveDialog,
                                                   kSaveDialog, overwriteQuestion("day1.txt")}));
  const std::string text = referenceConvert(readText(*card / "B.REC"));
  EXPECT_EQ(readText(*card / "CONVFILE.TXT"), text);
  EXPECT_EQ(readText(*card / "day1.txt"), text);
  EXPECT_TRUE(isIdle());
}

// "convfile.txt" on the card is the converted file itself: SAVE AS... onto
// it is refused as the same file always is.
TEST_P(OnACard, SaveAsOntoTheConvertedFileInAnotherSpellingIsRefused) {
  writeFile(*card / "A.REC", recorderFile(3));
  user.will(choose(*card / "A.REC"));
  clickOpenConvert();
  const std::string text = readText(*card / "CONVFILE.TXT");
  user.will(choose(*card / "convfile.txt")).will(press(Button::Ok)).will(press(Button::Ok));
  clickSaveAs();
  EXPECT_EQ(user.seen(),
            (std::vector<std::string>{
                kOpenDialog, kSaveDialog, overwriteQuestion("convfile.txt"),
                errorReport("Cannot create file " + (*card / "convfile.txt").string() + ".")}));
  EXPECT_EQ(readText(*card / "CONVFILE.TXT"), text);
}

}  // namespace
}  // namespace window_testing
