// rec2txt as its users meet it: a child process, its files, output and exit status.
#include <sstream>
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

// The extension is replaced whatever its case, A.REC giving A.txt, and the output goes to the
// input's folder rather than the working directory. The two seeds give different texts, so
// mixed-up outputs would show.
TEST_F(Rec2txtTest, WritesBesideTheInputWithTxtExtension) {
  makeInput("A.REC", 1);
  std::filesystem::create_directory(dir / "sub");
  makeInput("sub/b.rec", 2);
  const ProcessResult result = rec2txt({"A.REC", "sub/b.rec"});
  EXPECT_EQ(result.exitStatus, kAllConverted) << result.err;
  EXPECT_EQ(result.out, "");
  // Progress is redrawn with a carriage return and an escape sequence; runProcess captures
  // standard error, so neither may appear.
  EXPECT_EQ(result.err.find_first_of("\r\033"), std::string::npos)
      << "no progress when standard error is not a terminal: " << result.err;
  // The same seed yields the same bytes again, so the expected text is computed by a separate
  // converter from a fresh copy of the input.
  EXPECT_EQ(readFile(dir / "A.txt"), referenceConvert(recorderBytes(1)));
  EXPECT_EQ(readFile(dir / "sub/b.txt"), referenceConvert(recorderBytes(2)));
}

// -o takes the name as given, extension included, while --output-dir keeps the input's stem and
// adds .txt.
TEST_F(Rec2txtTest, OutputOptions) {
  makeInput("a.rec", 1);
  // The folder must exist beforehand: a missing one is a usage error, as UsageErrors checks.
  std::filesystem::create_directory(dir / "out");

  EXPECT_EQ(rec2txt({"-o", "named.dat", "a.rec"}).exitStatus, kAllConverted);
  EXPECT_EQ(readFile(dir / "named.dat"), referenceConvert(recorderBytes(1)));

  EXPECT_EQ(rec2txt({"--output-dir", "out", "a.rec"}).exitStatus, kAllConverted);
  EXPECT_EQ(readFile(dir / "out/a.txt"), referenceConvert(recorderBytes(1)));
}

TEST_F(Rec2txtTest, DashWritesOnlyTheDataToStandardOutput) {
  makeInput("a.rec", 4);
  // Listed after the input is made, so the comparison at the end allows a.rec and nothing new.
  const std::vector<std::string> before = listDir(dir.path());
  const ProcessResult result = rec2txt({"-o", "-", "a.rec"});
  EXPECT_EQ(result.exitStatus, kAllConverted);
  EXPECT_EQ(result.out, referenceConvert(recorderBytes(4)));
  EXPECT_EQ(listDir(dir.path()), before) << "no file is written";
}

// One refusal sets the exit status to kSomeFailed but does not end the run: b.rec comes after the
// refused file and is still converted.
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

  // Only a.rec is named here, and its old text must be replaced completely, not appended to.
  EXPECT_EQ(rec2txt({"--force", "a.rec"}).exitStatus, kAllConverted);
  EXPECT_EQ(readFile(dir / "a.txt"), referenceConvert(recorderBytes(1)));
}

TEST_F(Rec2txtTest, TwoInputsForOneOutputAreReported) {
  std::filesystem::create_directories(dir / "x");
  std::filesystem::create_directories(dir / "y");
  std::filesystem::create_directories(dir / "out");
  makeInput("x/day.rec", 1);
  makeInput("y/day.rec", 2);
  // Both inputs map to out/day.txt. -f is given so that the refusal cannot come from the check for
  // existing files: force does not let a second input claim an output of the same run, and the
  // first one named wins.
  const ProcessResult result = rec2txt({"-f", "-d", "out", "x/day.rec", "y/day.rec"});
  EXPECT_EQ(result.exitStatus, kSomeFailed);
  EXPECT_NE(result.err.find("'y/day.rec' skipped"), std::string::npos) << result.err;
  EXPECT_EQ(readFile(dir / "out/day.txt"), referenceConvert(recorderBytes(1)))
      << "the first input's text is not overwritten by the second";
}

// Replacing the extension of log.txt with .txt gives log.txt again, so input and output are one
// file. Even -f must not allow that, as writing would destroy the recording.
TEST_F(Rec2txtTest, NeverOverwritesItsOwnInput) {
  makeInput("log.txt", 1);
  const ProcessResult result = rec2txt({"-f", "log.txt"});
  EXPECT_EQ(result.exitStatus, kSomeFailed);
  EXPECT_NE(result.err.find("is the input file itself"), std::string::npos) << result.err;
  EXPECT_EQ(readFile(dir / "log.txt"), recorderBytes(1));
}

// Both inputs exist, so each case can fail only through its arguments.
TEST_F(Rec2txtTest, UsageErrors) {
  makeInput("a.rec");
  makeInput("b.rec");
  const std::vector<std::vector<std::string>> cases = {
      {},  // no FILE
      {"--no-such-option", "a.rec"},
      {"-o", "x.txt", "a.rec", "b.rec"},  // one output for two inputs
      {"-o", "x.txt", "-d", ".", "a.rec"},
      {"-d", "no-such-dir", "a.rec"},
  };
  for (const auto& args : cases) {
    const ProcessResult result = rec2txt(args);
    // Status 2 sets a wrong command line apart from status 1, where the command was understood but
    // a file failed.
    EXPECT_EQ(result.exitStatus, kUsageError) << testing::PrintToString(args);
    EXPECT_EQ(result.err.rfind("rec2txt: error: ", 0), 0u) << result.err;
    EXPECT_EQ(result.out, "");
  }
  // Checked once after all cases: a bad command line must be rejected before any output is
  // created, so neither x.txt nor a.txt may turn up.
  EXPECT_EQ(listDir(dir.path()), (std::vector<std::string>{"a.rec", "b.rec"}));
}

// The version is spelled out here, so raising it in the program means changing this line as well.
TEST_F(Rec2txtTest, VersionAndHelp) {
  const ProcessResult version = rec2txt({"--version"});
  EXPECT_EQ(version.exitStatus, 0);
  EXPECT_EQ(version.out, "rec2txt 2.0.0.0\n");

  const ProcessResult help = rec2txt({"--help"});
  EXPECT_EQ(help.exitStatus, 0);
  // A new option belongs in this list. Entries such as "-r,--recursive" also pin the spelling of
  // the pair, with no space after the comma.
  for (const char* option :
       {"--output", "--output-dir", "--force", "--quiet", "--version", "-o", "-d", "-f", "-q",
        "-r,--recursive", "-j,--jobs", "--summary", "--format", "--time", "--missing",
        "--decimal-comma", "--delimiter", "--meta", "--from", "--to", "-u,--update", "--fifo",
        "--newline", "Exit status"}) {
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  }
  // It fits a terminal of 80 columns.
  std::istringstream lines(help.out);
  // getline strips the newline, so a line may hold exactly 80 bytes; a longer option description
  // has to be wrapped.
  for (std::string line; std::getline(lines, line);) {
    EXPECT_LE(line.size(), 80u) << line;
  }
}

}  // namespace
