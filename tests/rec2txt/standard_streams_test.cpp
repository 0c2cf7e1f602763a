// rec2txt and the streams a shell hands it: closed ones, ones that cannot be
// written (a full disk, a pipe whose reader has gone), and ones that are
// files of the run itself; and a low limit of open files.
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
namespace fs = std::filesystem;

class StandardStreamsTest : public Rec2txtTest {
 protected:
  // count small recorder files in logs/, each of its own bytes.
  void makeInputs(int count) {
    fs::create_directory(dir / "logs");
    for (int i = 0; i < count; ++i) makeInput("logs/" + std::to_string(i) + ".rec", i);
  }
  // Whether every input of makeInputs has exactly its own text beside it.
  void expectEveryOutputIsItsInputsText(int count, const std::string& context) {
    for (int i = 0; i < count; ++i) {
      const fs::path output = dir / "logs" / (std::to_string(i) + ".txt");
      ASSERT_TRUE(fs::exists(output)) << context << ": " << output;
      ASSERT_EQ(readFile(output), referenceConvert(recorderBytes(i))) << context << ": " << output;
    }
  }
};

// A shell line that runs its command with standard output on a pipe whose
// reader has already gone, SIGPIPE ignored, and exits with the command's
// status. The writer waits for the reader's end by writing to the pipe until
// that fails, so the command never finds the reader still there.
std::string onClosedPipe(const std::string& command) {
  return "trap '' PIPE; { while /bin/echo x 2>/dev/null; do :; done; " + command +
         "; echo $? > status; } | :; exit $(cat status)";
}

// What standard output or standard error could not take is an error, as a
// file that could not be written is: status 1 (a usage error stays 2), and
// said on standard error where that still works.
TEST_F(StandardStreamsTest, AFailedWriteToStandardOutputOrErrorEndsWithStatus1) {
  makeInput("a.rec");
  const std::string full =
      "rec2txt: error: cannot write 'standard output': No space left on device\n";
  const std::string gone = "rec2txt: error: cannot write 'standard output': Broken pipe\n";
  const struct {
    std::string script;
    int exitStatus;
    std::string says;  // all of standard error
  } cases[] = {
      {"\"$REC2TXT\" -f --summary json a.rec >/dev/full", kSomeFailed, full},
      {"\"$REC2TXT\" --help >/dev/full", kSomeFailed, full},
      {"\"$REC2TXT\" --version >/dev/full", kSomeFailed, full},
      {onClosedPipe("\"$REC2TXT\" -f --summary json a.rec"), kSomeFailed, gone},
      {onClosedPipe("\"$REC2TXT\" --version"), kSomeFailed, gone},
      // The summary line, and the messages, have nowhere to go.
      {"\"$REC2TXT\" -f a.rec 2>/dev/full", kSomeFailed, ""},
      {"\"$REC2TXT\" --summary json -f a.rec 2>/dev/full >/dev/full", kSomeFailed, ""},
      {"\"$REC2TXT\" --no-such-option 2>/dev/full", kUsageError, ""},
  };
  for (const auto& c : cases) {
    const ProcessResult result = shell(c.script);
    EXPECT_EQ(result.exitStatus, c.exitStatus) << c.script << "\n" << result.err;
    EXPECT_EQ(result.err, c.says) << c.script;
  }
  // The conversions themselves went well.
  EXPECT_EQ(readFile(dir / "a.txt"), referenceConvert(recorderBytes(1)));
}

// A descriptor the shell left closed would be taken by the next file opened.
// While rec2txt waits for its FIFO to be written, each of the three it was
// started without is /dev/null, not the FIFO or a folder it opened.
TEST_F(StandardStreamsTest, ClosedStandardStreamsAreDevNullWhileItRuns) {
  makeInput("a.rec");
  const ProcessResult result = shell(
      "mkfifo pipe.rec; \"$REC2TXT\" -q --fifo -f -o out.txt pipe.rec <&- >&- 2>&- & pid=$!; "
      // Opening the FIFO for writing returns once rec2txt has it open for reading.
      "exec 4> pipe.rec; for fd in 0 1 2; do readlink /proc/$pid/fd/$fd; done; "
      "cat a.rec >&4; exec 4>&-; wait $pid");
  EXPECT_EQ(result.exitStatus, kAllConverted) << result.err;
  EXPECT_EQ(result.out, "/dev/null\n/dev/null\n/dev/null\n");
  EXPECT_EQ(readFile(dir / "out.txt"), referenceConvert(recorderBytes(1)));
}

// The closed standard error made a worker's output file descriptor 2, and
// the summary lines of other files went into it. Every output holds its own
// text alone.
TEST_F(StandardStreamsTest, ClosedStandardStreamsNeverLeadIntoAFile) {
  constexpr int kFiles = 300;
  makeInputs(kFiles);
  const struct {
    const char* closed;
    int exitStatus;  // the JSON document has nowhere to go
  } closings[] = {{"2>&-", kAllConverted},
                  {"<&- >&- 2>&-", kAllConverted},
                  {">&- 2>&- --summary json", kSomeFailed}};
  for (const auto& closing : closings) {
    const std::string script = "\"$REC2TXT\" -f -j 4 -r logs " + std::string(closing.closed);
    const ProcessResult result = shell(script);
    EXPECT_EQ(result.exitStatus, closing.exitStatus) << script;
    expectEveryOutputIsItsInputsText(kFiles, script);
  }
}

// What a run would read from a closed standard input, or write to a closed
// standard output, is an error, as with the GNU tools (cat >&- says "Bad
// file descriptor"): the stream is /dev/null, and the run would otherwise
// convert an empty file, or lose its text and say it converted it. A closed
// standard error only silences the messages.
TEST_F(StandardStreamsTest, AClosedStreamThatARunWouldUseIsAnError) {
  makeInput("a.rec");
  const std::string badDescriptor =
      "rec2txt: error: cannot write 'standard output': Bad file descriptor\n";
  const struct {
    std::string script;
    int exitStatus;
    std::string says;     // all of standard error
    const char* written;  // an output the run writes; nullptr for none
  } cases[] = {
      {"\"$REC2TXT\" -o - a.rec >&-", kSomeFailed,
       "rec2txt: error: standard output is closed, where its text would go; not converted\n",
       nullptr},
      {"\"$REC2TXT\" -f -o out.txt - <&-", kSomeFailed,
       "rec2txt: error: standard input is closed; not converted\n", nullptr},
      {"\"$REC2TXT\" --help >&-", kSomeFailed, badDescriptor, nullptr},
      {"\"$REC2TXT\" --version >&-", kSomeFailed, badDescriptor, nullptr},
      {"\"$REC2TXT\" -q -f --summary json a.rec >&-", kSomeFailed, badDescriptor, "a.txt"},
      // Nothing goes to the closed stream.
      {"\"$REC2TXT\" -q -f a.rec >&-", kAllConverted, "", "a.txt"},
      {"\"$REC2TXT\" -q -f -o out.txt - < a.rec >&-", kAllConverted, "", "out.txt"},
      {"\"$REC2TXT\" -f a.rec 2>&-", kAllConverted, "", "a.txt"},
  };
  for (const auto& c : cases) {
    fs::remove(dir / "a.txt");
    fs::remove(dir / "out.txt");
    const ProcessResult result = shell(c.script);
    EXPECT_EQ(result.exitStatus, c.exitStatus) << c.script << "\n" << result.err;
    EXPECT_EQ(result.err, c.says) << c.script;
    if (c.written != nullptr) {
      EXPECT_EQ(readFile(dir / c.written), referenceConvert(recorderBytes(1))) << c.script;
    }
    EXPECT_FALSE(fs::exists(dir / "out.txt") && c.written == nullptr) << c.script;
  }
}

// A file that is both read and written in one run is refused before anything
// is written, as cat refuses "input file is output file": an output that is
// standard input while that is read, an input that is standard output while
// the text or the JSON document goes there. Only regular files are compared,
// by device and inode.
TEST_F(StandardStreamsTest, AFileThatIsAlsoAStandardStreamOfTheRunIsRefused) {
  const struct {
    std::string script;
    int exitStatus;
    std::string says;       // within standard error
    const char* unchanged;  // an input that must keep its bytes; nullptr for none
  } cases[] = {
      {"\"$REC2TXT\" -f -o c.rec - < c.rec", kSomeFailed,
       "rec2txt: error: 'c.rec' is standard input; not overwritten\n", "c.rec"},
      {"\"$REC2TXT\" -f -o ./c.rec - < c.rec", kSomeFailed,
       "rec2txt: error: './c.rec' is standard input; not overwritten\n", "c.rec"},
      {"\"$REC2TXT\" -o - a.rec >> a.rec", kSomeFailed,
       "rec2txt: error: 'a.rec' is standard output, where its text would go; not converted\n",
       "a.rec"},
      {"\"$REC2TXT\" -o - a.rec 1<> a.rec", kSomeFailed,
       "rec2txt: error: 'a.rec' is standard output, where its text would go; not converted\n",
       "a.rec"},
      // Read to its end while its own text were appended, it would never end:
      // the file-size limit bounds the run should that happen.
      {"ulimit -f 20000; \"$REC2TXT\" -o - - < a.rec >> a.rec", kSomeFailed,
       "rec2txt: error: standard input is also standard output, where its text would go; "
       "not converted\n",
       "a.rec"},
      // Files that are no stream the run uses, and streams that are no file.
      {"\"$REC2TXT\" -f -o c.rec a.rec < c.rec", kAllConverted, "a.rec -> c.rec", nullptr},
      {"\"$REC2TXT\" -f -o out.txt - < a.rec", kAllConverted, "standard input -> out.txt", "a.rec"},
      {"\"$REC2TXT\" -o - a.rec > out.txt", kAllConverted, "a.rec -> standard output", "a.rec"},
      {"\"$REC2TXT\" -f -o - a.rec < a.rec > /dev/null", kAllConverted, "a.rec -> standard output",
       "a.rec"},
      {"\"$REC2TXT\" -f b.rec >> a.rec", kAllConverted, "b.rec -> b.txt", "a.rec"},
  };
  for (const auto& c : cases) {
    for (const fs::path& stale : {dir / "a.txt", dir / "b.txt", dir / "c.txt", dir / "out.txt"}) {
      fs::remove(stale);
    }
    makeInput("a.rec", 1);
    makeInput("b.rec", 2);
    makeInput("c.rec", 3);
    const std::string before = c.unchanged ? readFile(dir / c.unchanged) : std::string();
    const ProcessResult result = shell(c.script);
    EXPECT_EQ(result.exitStatus, c.exitStatus) << c.script << "\n" << result.err;
    EXPECT_NE(result.err.find(c.says), std::string::npos) << c.script << "\n" << result.err;
    if (c.unchanged != nullptr) {
      EXPECT_EQ(readFile(dir / c.unchanged), before) << c.script;
    }
    if (c.exitStatus != kAllConverted) {
      EXPECT_FALSE(fs::exists(dir / "a.txt")) << c.script;
    }
  }
}

// Under the JSON summary the refused input is one entry of the document,
// which the run still writes; the other inputs are converted.
TEST_F(StandardStreamsTest, ARefusedInputIsAFailedEntryOfTheJsonSummary) {
  makeInput("a.rec", 1);
  makeInput("b.rec", 2);
  const ProcessResult result = shell("\"$REC2TXT\" --summary json a.rec b.rec > a.rec");
  EXPECT_EQ(result.exitStatus, kSomeFailed) << result.err;
  const std::string json = readFile(dir / "a.rec");
  EXPECT_NE(json.find("\"error\": \"'a.rec' is standard output, where the summary goes; not "
                      "converted\""),
            std::string::npos)
      << json;
  EXPECT_NE(json.find("\"converted\": 1"), std::string::npos) << json;
  EXPECT_EQ(readFile(dir / "b.txt"), referenceConvert(recorderBytes(2)));
  EXPECT_FALSE(fs::exists(dir / "a.txt"));
}

// A low limit of open files costs speed, not files: no more conversions run
// at once than the descriptors allow.
TEST_F(StandardStreamsTest, ALowLimitOfOpenFilesConvertsEveryFile) {
  constexpr int kFiles = 200;
  makeInputs(kFiles);
  const std::string script = "ulimit -n 16 && \"$REC2TXT\" -q -j 8 -r logs";
  const ProcessResult result = shell(script);
  EXPECT_EQ(result.exitStatus, kAllConverted) << result.err;
  EXPECT_EQ(result.err, "");
  expectEveryOutputIsItsInputsText(kFiles, script);
}

}  // namespace
