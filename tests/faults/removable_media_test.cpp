// Recorder cards: FAT and exFAT, mounted through FUSE as machines without
// those file systems in their kernel read them. Their names ignore case, and
// each spelling of a name may show an inode number of its own, so files are
// told apart by folder and name compared as the card compares them; they
// keep no owners or modes; they have no unnamed temporary files. The cases
// skip, saying why, where no card can be mounted (no root, no FUSE).
#include "tests/support/removable_media.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "recorder/record_encoder.h"
#include "tests/faults/running_rec2txt.h"
#include "tests/support/process.h"
#include "tests/support/reference_converter.h"
#include "tests/support/test_support.h"

namespace faults {
namespace {

namespace fs = std::filesystem;
using recorder::encoding::recorderFile;
using testing_support::listDir;
using testing_support::MountedCard;
using testing_support::ProcessResult;
using testing_support::readFile;
using testing_support::referenceConvert;
using testing_support::TempDir;
using testing_support::writeFile;

ProcessResult rec2txt(const std::vector<std::string>& args, const fs::path& folder = {}) {
  return testing_support::runProcess(REC2TXT_PATH, args, folder);
}

class CardTest : public ::testing::TestWithParam<MountedCard::Kind> {
 protected:
  void SetUp() override {
    std::string whyNot;
    card = MountedCard::mount(GetParam(), whyNot);
    if (!card) GTEST_SKIP() << whyNot;
  }

  std::unique_ptr<MountedCard> card;
  TempDir local;  // on the machine's own disk
};

INSTANTIATE_TEST_SUITE_P(Cards, CardTest,
                         ::testing::Values(MountedCard::Kind::ExFat, MountedCard::Kind::Fat),
                         [](const auto& info) { return std::string(nameOf(info.param)); });

// "DAY1.REC" is the recorder file "day1.rec" on the card: never its output,
// also with --force, whatever inode number the card shows for each spelling.
TEST_P(CardTest, TheInputUnderAnotherSpellingIsNeverItsOutput) {
  const std::string recording = recorderFile(5, 3);
  writeFile(*card / "day1.rec", recording);
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"-f", "-o", "DAY1.REC", "day1.rec"},
           {"-o", "Day1.Rec", "day1.rec"},
           {"-f", "--format", "csv", "-o", "DAY1.rec", "day1.rec"}}) {
    const ProcessResult result = rec2txt(args, card->root());
    EXPECT_EQ(result.exitStatus, 1) << ::testing::PrintToString(args);
    EXPECT_NE(result.err.find("is the input file itself; not overwritten"), std::string::npos)
        << result.err;
    EXPECT_EQ(readFile(*card / "day1.rec"), recording);
    EXPECT_EQ(listDir(card->root()), std::vector<std::string>{"day1.rec"});
  }
}

// Two inputs whose outputs differ only in case would go into one file on
// the card: the second is an error naming both, with or without --force,
// in every run (a cron job's --update too), and the first one's text is
// what the card holds.
TEST_P(CardTest, TwoInputsForOneOutputAreAnErrorNamingBoth) {
  fs::create_directories(local / "x");
  fs::create_directories(local / "y");
  writeFile(local / "x" / "a.rec", recorderFile(3, 1));
  writeFile(local / "y" / "A.rec", recorderFile(4, 2));
  fs::create_directories(local / "tree" / "Day1");
  fs::create_directories(local / "tree" / "day1");
  writeFile(local / "tree" / "Day1" / "a.rec", recorderFile(5, 3));
  writeFile(local / "tree" / "day1" / "a.rec", recorderFile(6, 4));
  const std::string out = (*card / "out").string();
  struct Run {
    std::vector<std::string> args;
    std::string second;  // the input skipped, and the one written
    std::string first;
  };
  const std::string x = (local / "x" / "a.rec").string(), y = (local / "y" / "A.rec").string();
  const std::string upper = (local / "tree" / "Day1" / "a.rec").string();
  const std::string lower = (local / "tree" / "day1" / "a.rec").string();
  const std::vector<Run> runs = {
      {{"-q", "-f", "-d", out + "/1", x, y}, y, x},
      {{"-q", "-d", out + "/2", x, y}, y, x},
      {{"-q", "-u", "-r", "-d", out + "/3", (local / "tree").string()}, lower, upper},
      {{"-q", "-u", "-r", "-d", out + "/3", (local / "tree").string()}, lower, upper},
  };
  for (const Run& run : runs) {
    const ProcessResult result = rec2txt(run.args);
    const std::string shown = ::testing::PrintToString(run.args);
    EXPECT_EQ(result.exitStatus, 1) << shown << result.err;
    EXPECT_NE(result.err.find("'" + run.second + "' skipped: its output"), std::string::npos)
        << shown << result.err;
    EXPECT_NE(result.err.find("is already written from '" + run.first + "'"), std::string::npos)
        << shown << result.err;
  }
  EXPECT_EQ(readFile(*card / "out/1/a.txt"), referenceConvert(recorderFile(3, 1)));
  EXPECT_EQ(listDir(*card / "out/3"), std::vector<std::string>{"Day1"});
  EXPECT_EQ(readFile(*card / "out/3/Day1/a.txt"), referenceConvert(recorderFile(5, 3)));
}

// A card keeps no owners or modes (fusefat answers ENOSYS to fchown and
// fchmod): a replaced output keeps what the card can hold, and replacing it
// again and again works.
TEST_P(CardTest, AnOutputIsReplacedAgainAndAgain) {
  writeFile(*card / "day1.rec", recorderFile(7, 5));
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"-q", "day1.rec"}, {"-q", "-f", "day1.rec"}, {"-q", "-f", "day1.rec"}}) {
    const ProcessResult result = rec2txt(args, card->root());
    EXPECT_EQ(result.exitStatus, 0) << result.err;
  }
  EXPECT_EQ(readFile(*card / "day1.txt"), referenceConvert(recorderFile(7, 5)));
  EXPECT_EQ(listDir(card->root()), (std::vector<std::string>{"day1.rec", "day1.txt"}));
}

// kill -9 leaves the hidden temporary file no handler could remove: the
// next run that writes into the folder removes it at once, its writer
// having ended.
void expectKilledRunsTemporaryRemovedByTheNext(const fs::path& folder, const TempDir& local) {
  const fs::path big = local / "big.rec";
  writeFile(big, std::string(recorder::kHeaderSize + 300'000 * recorder::kRecordSize, '\0'));
  writeFile(local / "small.rec", recorderFile(3, 1));
  {
    RunningRec2txt run({"-q", "-o", (folder / "big.txt").string(), big.string()}, local / "errors");
    ASSERT_TRUE(run.waitUntilWritingIn(folder)) << readFile(local / "errors");
    ::kill(run.pid(), SIGKILL);
    run.wait();
  }
  const std::vector<std::string> left = listDir(folder);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].front(), '.') << left[0];
  const ProcessResult next =
      rec2txt({"-q", "-o", (folder / "small.txt").string(), (local / "small.rec").string()});
  EXPECT_EQ(next.exitStatus, 0) << next.err;
  EXPECT_EQ(listDir(folder), std::vector<std::string>{"small.txt"});
}

TEST_P(CardTest, AKilledRunsTemporaryIsRemovedByTheNextRun) {
  expectKilledRunsTemporaryRemovedByTheNext(card->root(), local);
}

// On a card mounted for a user every file shows that user as its owner,
// also those root writes: root's runs still know their own temporaries.
TEST(CardMountedForAUser, RootsKilledRunsTemporaryIsRemovedByItsNextRun) {
  std::string whyNot;
  const auto card = MountedCard::mount(MountedCard::Kind::ExFat, whyNot, 1000);
  if (!card) GTEST_SKIP() << whyNot;
  TempDir local;
  writeFile(*card / "probe", "");
  struct stat probe {};
  ASSERT_EQ(::stat((*card / "probe").c_str(), &probe), 0);
  ASSERT_EQ(probe.st_uid, 1000u) << "the card does not show its user as the owner";
  fs::remove(*card / "probe");
  expectKilledRunsTemporaryRemovedByTheNext(card->root(), local);
}

}  // namespace
}  // namespace faults
