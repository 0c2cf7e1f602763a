// rec2txt in pipelines: a recorder file on standard input ('-') or through a
// FIFO named on the command line (--fifo), read to its end.
#include <sys/stat.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "convert/converter.h"
#include "tests/rec2txt/rec2txt_fixture.h"
#include "tests/support/reference_converter.h"

namespace {

using namespace rec2txt_testing;
using recorder::encoding::recorderFile;
using testing_support::listDir;
using testing_support::ProcessResult;
using testing_support::readFile;
using testing_support::referenceConvert;
using testing_support::writeFile;

class StreamTest : public Rec2txtTest {};

// Sizes at the edges of the header, of a record and of a block, each sent
// through a pipe: the text is the file's, and what does not make a whole
// record (or header) is warned about as for a file.
TEST_F(StreamTest, StandardInputConvertsLikeAFileOfTheSameBytes) {
  const std::size_t block = convert::kRecordsPerBlock;
  const struct {
    std::uint64_t records;
    std::size_t trailing;
    const char* warning;  // after "rec2txt: warning: 'standard input': "
  } cases[] = {
      {0, 0, nullptr},
      {3, 0, nullptr},
      {3, 27, "27 bytes after the last whole record ignored; the file may be cut off"},
      {block, 0, nullptr},
      {2 * block + 1, 5, "5 bytes after the last whole record ignored; the file may be cut off"},
  };
  for (const auto& c : cases) {
    const std::string bytes = recorderFile(c.records, 5, c.trailing);
    writeFile(dir / "in.rec", bytes);
    const ProcessResult result = shell("cat in.rec | \"$REC2TXT\" -f -o out.txt -");
    EXPECT_EQ(result.exitStatus, kAllConverted) << result.err;
    ASSERT_EQ(readFile(dir / "out.txt"), referenceConvert(bytes)) << c.records << " records";
    std::string expected = "standard input -> out.txt: " + std::to_string(c.records) +
                           (c.records == 1 ? " record" : " records");
    EXPECT_EQ(result.err.rfind(expected, 0), 0u) << result.err;
    const std::string warning =
        c.warning == nullptr
            ? std::string()
            : "rec2txt: warning: 'standard input': " + std::string(c.warning) + "\n";
    EXPECT_EQ(result.err.substr(result.err.find('\n') + 1), warning) << result.err;
  }
}

TEST_F(StreamTest, HeaderCutShortOnStandardInput) {
  writeFile(dir / "in.rec", std::string(5, '\x07'));
  const ProcessResult result = shell("\"$REC2TXT\" -q -o out.txt - < in.rec");
  EXPECT_EQ(result.exitStatus, kAllConverted) << result.err;
  EXPECT_EQ(readFile(dir / "out.txt"), referenceConvert(std::string(5, '\x07')));
  EXPECT_EQ(result.err,
            "rec2txt: warning: 'standard input': 7 of the 12 header bytes missing, shown as 0; "
            "the file may be cut off\n");
}

// Records that arrive in pieces, split inside the header and inside records,
// with pauses between: each is converted once it is whole.
TEST_F(StreamTest, RecordsArrivingInPiecesAreJoined) {
  const std::string bytes = recorderFile(40, 9, 11);
  writeFile(dir / "in.rec", bytes);
  const ProcessResult result = shell(
      "{ head -c 5 in.rec; sleep 0.1; tail -c +6 in.rec | head -c 60; sleep 0.1; "
      "tail -c +66 in.rec | head -c 500; sleep 0.1; tail -c +566 in.rec; } | "
      "\"$REC2TXT\" -o - -");
  EXPECT_EQ(result.exitStatus, kAllConverted) << result.err;
  EXPECT_EQ(result.out, referenceConvert(bytes));
  EXPECT_NE(result.err.find("11 bytes after the last whole record"), std::string::npos)
      << result.err;
}

TEST_F(StreamTest, DashToDashIsAFilter) {
  const std::string bytes = recorderFile(20, 3);
  writeFile(dir / "in.rec", bytes);
  const ProcessResult result =
      shell("cat in.rec | \"$REC2TXT\" -q --format csv --newline lf -o - - | cut -d, -f 2");
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 21);
  EXPECT_EQ(result.out.find('\r'), std::string::npos);
  EXPECT_EQ(listDir(dir.path()), std::vector<std::string>{"in.rec"});
  // -c, as gzip's, is the filter's shorter spelling.
  const ProcessResult shorter = shell("\"$REC2TXT\" -qc - < in.rec");
  EXPECT_EQ(shorter.exitStatus, 0) << shorter.err;
  EXPECT_EQ(shorter.out, referenceConvert(bytes));
}

// Into a pipe the text goes in pieces of 1 MiB: the pipe is made that large
// (its reader reads it whole, then asks how large it is), unless it was larger.
TEST_F(StreamTest, APipeOnStandardOutputIsMadeLarge) {
  writeFile(dir / "in.rec", recorderFile(3, 1));
  const std::string sizeOfPipe =
      " | /usr/bin/python3 -c 'import fcntl, sys; sys.stdin.buffer.read(); "
      "print(fcntl.fcntl(0, 1032))'";  // F_GETPIPE_SZ
  const ProcessResult made = shell("\"$REC2TXT\" -q -o - in.rec" + sizeOfPipe);
  EXPECT_EQ(made.exitStatus, 0) << made.err;
  EXPECT_EQ(made.out, "1048576\n");
  const ProcessResult plain = shell("cat in.rec" + sizeOfPipe);
  EXPECT_EQ(plain.out, "65536\n") << "a pipe is smaller unless made larger";
}

// A FIFO is read to its end when --fifo asks for it; without, it is refused at
// once (opening it could wait for ever), with the option that reads it.
TEST_F(StreamTest, FifosNamedOnTheCommandLine) {
  const std::string bytes = recorderFile(30, 4, 3);
  writeFile(dir / "in.rec", bytes);
  ASSERT_EQ(::mkfifo((dir / "pipe.rec").c_str(), 0600), 0);
  const struct {
    const char* script;
    int exitStatus;
    const char* says;
  } cases[] = {
      // The writer gives up after a while should no reader ever come.
      {"timeout 10 sh -c 'cat in.rec > pipe.rec' & \"$REC2TXT\" --fifo -f -o out.txt pipe.rec; "
       "s=$?; wait; exit $s",
       kAllConverted, "pipe.rec -> out.txt: 30 records"},
      {"cat in.rec | \"$REC2TXT\" --fifo -f -o out.txt /dev/stdin", kAllConverted,
       "/dev/stdin -> out.txt: 30 records"},
      {"cat in.rec | \"$REC2TXT\" -f -o out.txt /dev/stdin", kSomeFailed,
       "rec2txt: error: cannot open '/dev/stdin': not a regular file (a FIFO); use --fifo"},
      {"\"$REC2TXT\" -f -o out.txt pipe.rec", kSomeFailed,
       "rec2txt: error: cannot open 'pipe.rec': not a regular file (a FIFO); use --fifo"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(dir / "out.txt");
    const ProcessResult result = shell(c.script);
    EXPECT_EQ(result.exitStatus, c.exitStatus) << c.script << "\n" << result.err;
    EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
    if (c.exitStatus == kAllConverted) {
      EXPECT_EQ(readFile(dir / "out.txt"), referenceConvert(bytes)) << c.script;
    } else {
      EXPECT_FALSE(std::filesystem::exists(dir / "out.txt")) << c.script;
    }
  }
}

TEST_F(StreamTest, StandardInputNeedsANamedOutputAndNoTerminal) {
  makeInput("a.rec");
  const ProcessResult unnamed = shell("\"$REC2TXT\" - < a.rec");
  EXPECT_EQ(unnamed.exitStatus, kUsageError);
  EXPECT_NE(unnamed.err.find("give -o PATH, or -c for standard output"), std::string::npos)
      << unnamed.err;

  // script(1) gives the program a terminal for standard input.
  const std::string command = "exec '" + std::string(REC2TXT_PATH) + "' -o out.txt -";
  const ProcessResult typed =
      testing_support::runProcess("/usr/bin/script", {"-qec", command, "/dev/null"}, dir.path());
  EXPECT_EQ(typed.exitStatus, kSomeFailed) << typed.out;
  EXPECT_NE(typed.out.find("cannot open 'standard input': it is a terminal"), std::string::npos)
      << typed.out;
  EXPECT_EQ(listDir(dir.path()), std::vector<std::string>{"a.rec"});
}

// A stream's size is known only at its end: the progress line counts records
// and the size read (in binary units, as dd status=progress shows it) instead
// of a percentage.
TEST_F(StreamTest, ProgressOfAStreamCountsRecordsAndBytes) {
  writeFile(dir / "big.rec", recorderFile(200000, 2));
  // Standard error must be a terminal for progress: script gives it one.
  const ProcessResult shown = testing_support::runProcess(
      "/usr/bin/script",
      {"-qec", "cat big.rec | TERM=xterm '" + std::string(REC2TXT_PATH) + "' -o out.txt -",
       "/dev/null"},
      dir.path());
  ASSERT_EQ(shown.exitStatus, kAllConverted) << shown.out;
  const std::regex progress("\r\033\\[K[0-9]+ records, [0-9]+\\.[0-9] (KiB|MiB): standard input");
  EXPECT_TRUE(std::regex_search(shown.out, progress)) << shown.out;
  EXPECT_EQ(shown.out.find('%'), std::string::npos) << "no percentage of an unknown size";
}

// A dumb terminal (TERM=dumb, or no TERM) would show the escapes that redraw
// a line as text: a run that goes on for a while is shown its progress in
// whole lines, every few seconds, and nothing else but the messages. The
// stream is fed a thousand records at a time until a line comes (a minute at
// most), then ended.
TEST_F(StreamTest, ProgressOnADumbTerminalComesInWholeLines) {
  const std::string bytes = recorderFile(1000, 4);
  writeFile(dir / "header", bytes.substr(0, 12));
  writeFile(dir / "records", bytes.substr(12));
  ASSERT_EQ(::mkfifo((dir / "in.fifo").c_str(), 0600), 0);
  for (const std::string term : {"TERM=dumb", "-u TERM"}) {
    const ProcessResult run =
        shell("script -qec \"exec env " + term +
              " '$REC2TXT' -f --fifo -o out.txt in.fifo\" /dev/null > shown.log & exec 3> in.fifo; "
              "cat header >&3; "
              "for i in $(seq 600); do "
              "  grep -q '^[0-9]* records, ' shown.log && break; cat records >&3; sleep 0.1; "
              "done; exec 3>&-; wait $!");
    ASSERT_EQ(run.exitStatus, kAllConverted) << term << run.err;
    const std::string shown = readFile(dir / "shown.log");
    const std::regex progress("(^|\n)[0-9]+ records, [0-9]+\\.[0-9] (KiB|MiB): in\\.fifo\r\n");
    EXPECT_TRUE(std::regex_search(shown, progress)) << term << ": " << shown;
    EXPECT_EQ(shown.find('\033'), std::string::npos) << term << ": " << shown;
    EXPECT_FALSE(std::regex_search(shown, std::regex("\r[^\n]"))) << term << ": " << shown;
    EXPECT_NE(shown.find("in.fifo -> out.txt: "), std::string::npos) << term << ": " << shown;
  }
}

}  // namespace
