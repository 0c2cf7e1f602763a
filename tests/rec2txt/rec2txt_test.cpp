// rec2txt as its users meet it: a child process, its files, output and exit status.
#include <string>
#include <vector>

#include "tests/rec2txt/rec2txt_fixture.h"
#include "tests/support/reference_converter.h"

namespace {

using namespace rec2txt_testing;
using testing_support::listDir;
using testing_support::ProcessResult;
using testing_support::readFile;
using testing_support::referenceConvert;
using testing_support::writeFile;

// Each output goes beside its own input rather than into the working directory, so sub/b.rec must
// give sub/b.txt. The upper-case A.REC shows that the extension is replaced whatever its case:
// A.txt, not A.REC.txt.
TEST_F(Rec2txtTest, WritesBesideTheInputWithTxtExtension) {
  makeInput("A.REC", 1);
  std::filesystem::create_directory(dir / "sub");
  makeInput("sub/b.rec", 2);
  const ProcessResult result = rec2txt({"A.REC", "sub/b.rec"});
  EXPECT_EQ(result.exitStatus, kAllConverted) << result.err;
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err.find_first_of("\r\033"), std::string::npos)
      << "no progress when standard error is not a terminal: " << result.err;
  EXPECT_EQ(readFile(dir / "A.txt"), referenceConvert(recorderBytes(1)));
  EXPECT_EQ(readFile(dir / "sub/b.txt"), referenceConvert(recorderBytes(2)));
}

// The two runs write to different paths, so neither meets an existing output and no --force is
// needed. -o takes the name exactly as given, .dat included, while --output-dir changes only the
// folder and still derives a.txt from a.rec.
TEST_F(Rec2txtTest, OutputOptions) {
  makeInput("a.rec", 1);
  std::filesystem::create_directory(dir / "out");

  EXPECT_EQ(rec2txt({"-o", "named.dat", "a.rec"}).exitStatus, kAllConverted);
  EXPECT_EQ(readFile(dir / "named.dat"), referenceConvert(recorderBytes(1)));

  EXPECT_EQ(rec2txt({"--output-dir", "out", "a.rec"}).exitStatus, kAllConverted);
  EXPECT_EQ(readFile(dir / "out/a.txt"), referenceConvert(recorderBytes(1)));
}

TEST_F(Rec2txtTest, DashWritesOnlyTheDataToStandardOutput) {
  makeInput("a.rec", 4);
  // Taken before the first run, when only a.rec is there, so an a.txt or a temporary file left by
  // any of the four runs would show as a difference.
  const std::vector<std::string> before = listDir(dir.path());
  const ProcessResult result = rec2txt({"-o", "-", "a.rec"});
  EXPECT_EQ(result.exitStatus, kAllConverted);
  EXPECT_EQ(result.out, referenceConvert(recorderBytes(4)));
  EXPECT_EQ(listDir(dir.path()), before) << "no file is written";
  // -c, as gzip's, does all that -o - does, with the same summary.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"-c", "a.rec"}, {"a.rec", "--stdout"}, {"-fc", "a.rec"}}) {
    const ProcessResult same = rec2txt(args);
    EXPECT_EQ(same.exitStatus, kAllConverted) << testing::PrintToString(args) << same.err;
    EXPECT_EQ(same.out, result.out) << testing::PrintToString(args);
    // Equal only while the summary holds nothing that changes from run to run, such as the time
    // taken.
    EXPECT_EQ(same.err, result.err) << testing::PrintToString(args);
    EXPECT_EQ(listDir(dir.path()), before) << testing::PrintToString(args);
  }
}

// Status 1 covers a partial failure too: b.rec is converted in the same run that refuses a.rec.
TEST_F(Rec2txtTest, ExistingOutputIsKeptUnlessForced) {
  makeInput("a.rec", 1);
  makeInput("b.rec", 2);
  writeFile(dir / "a.txt", "keep me");
  const ProcessResult refused = rec2txt({"a.rec", "b.rec"});
  EXPECT_EQ(refused.exitStatus, kSomeFailed);
  EXPECT_NE(refused.err.find("rec2txt: error: 'a.txt' already exists"), std::string::npos)
      << refused.err;
  EXPECT_EQ(readFile(dir / "a.txt"), "keep me");
  EXPECT_EQ(readFile(dir / "b.txt"), referenceConvert(recorderBytes(2))) << "the others convert";

  EXPECT_EQ(rec2txt({"--force", "a.rec"}).exitStatus, kAllConverted);
  EXPECT_EQ(readFile(dir / "a.txt"), referenceConvert(recorderBytes(1)));

  // --force is offered only where it would replace the output: never a device.
  const ProcessResult device = rec2txt({"-o", "/dev/full", "a.rec"});
  EXPECT_EQ(device.exitStatus, kSomeFailed);
  // Compared whole, so a hint to use --force added to this message would fail the test.
  EXPECT_EQ(device.err,
            "rec2txt: error: '/dev/full' already exists: not a regular file (a device); not "
            "replaced\n");
}

// Both inputs map to out/day.txt. With -f an existing file is no obstacle, so only a check for
// outputs already claimed within the run keeps the second from replacing the first; the different
// seeds tell which text was kept.
TEST_F(Rec2txtTest, TwoInputsForOneOutputAreReported) {
  std::filesystem::create_directories(dir / "x");
  std::filesystem::create_directories(dir / "y");
  std::filesystem::create_directories(dir / "out");
  makeInput("x/day.rec", 1);
  makeInput("y/day.rec", 2);
  const ProcessResult result = rec2txt({"-f", "-d", "out", "x/day.rec", "y/day.rec"});
  EXPECT_EQ(result.exitStatus, kSomeFailed);
  EXPECT_NE(result.err.find("'y/day.rec' skipped"), std::string::npos) << result.err;
  EXPECT_EQ(readFile(dir / "out/day.txt"), referenceConvert(recorderBytes(1)))
      << "the first input's text is not overwritten by the second";
}

// Replacing the extension of log.txt with .txt gives log.txt again. -f rules out the ordinary
// refusal of an existing output, leaving the check against the input itself.
TEST_F(Rec2txtTest, NeverOverwritesItsOwnInput) {
  makeInput("log.txt", 1);
  const ProcessResult result = rec2txt({"-f", "log.txt"});
  EXPECT_EQ(result.exitStatus, kSomeFailed);
  EXPECT_NE(result.err.find("is the input file itself"), std::string::npos) << result.err;
  // Compared with the raw recorder bytes, not their conversion: the input must survive untouched.
  EXPECT_EQ(readFile(dir / "log.txt"), recorderBytes(1));
}

}  // namespace
