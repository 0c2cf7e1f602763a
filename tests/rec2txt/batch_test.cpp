// Batch runs of rec2txt: directories among the inputs, parallel jobs, and the
// summary a run leaves on standard error or as JSON.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <regex>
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
namespace fs = std::filesystem;

// A record at 2009-07-03 14:05:09 with `missing` samples without value.
std::string record(int missing, int day = 3) {
  recorder::encoding::RawRecord r{};
  for (int i = 0; i < 10; ++i) {
    if (i < missing) {
      recorder::encoding::putNoValue(&r[2 * i], static_cast<std::uint8_t>(10 * i));
    } else {
      recorder::encoding::putSample(&r[2 * i], 10 * i);
    }
  }
  recorder::encoding::putDateTime(r.data(), 2009, 7, day, 14, 5, 9);
  return recorder::encoding::bytesOf(r);
}

std::string header() { return recorder::encoding::bytesOf(recorder::encoding::kTypicalHeader); }

class BatchTest : public Rec2txtTest {};

TEST_F(BatchTest, DirectoriesAreSearchedForRecorderFilesInAnyCase) {
  fs::create_directories(dir / "logs/sub");
  makeInput("logs/A.REC", 1);
  makeInput("logs/b.rec", 2);
  makeInput("logs/c.Rec", 3);
  makeInput("logs/sub/d.rec", 4);
  writeFile(dir / "logs/notes.txt", "not a recorder file");
  fs::create_directory(dir / "logs/folder.rec");  // a folder is no recorder file, whatever its name

  const ProcessResult flat = rec2txt({"logs"});
  EXPECT_EQ(flat.exitStatus, kAllConverted) << flat.err;
  EXPECT_EQ(readFile(dir / "logs/A.txt"), referenceConvert(recorderBytes(1)));
  EXPECT_EQ(readFile(dir / "logs/b.txt"), referenceConvert(recorderBytes(2)));
  EXPECT_EQ(readFile(dir / "logs/c.txt"), referenceConvert(recorderBytes(3)));
  EXPECT_FALSE(fs::exists(dir / "logs/sub/d.txt")) << "not searched without -r";
  EXPECT_EQ(listDir(dir / "logs/folder.rec"), std::vector<std::string>{});

  const ProcessResult deep = rec2txt({"-r", "logs"});
  EXPECT_EQ(deep.exitStatus, kSomeFailed) << "the first run's outputs are left alone";
  EXPECT_EQ(readFile(dir / "logs/sub/d.txt"), referenceConvert(recorderBytes(4)));
}

TEST_F(BatchTest, DirectoryWithoutRecorderFilesIsAnError) {
  fs::create_directories(dir / "empty/deeper");
  makeInput("empty/deeper/x.rec");
  const ProcessResult result = rec2txt({"empty"});
  EXPECT_EQ(result.exitStatus, kSomeFailed);
  EXPECT_EQ(result.err,
            "rec2txt: error: 'empty' holds no recorder files (*.rec); use -r to search below it\n");
}

TEST_F(BatchTest, OutputDirectoryKeepsTheTreeSoEqualNamesDoNotMeet) {
  fs::create_directories(dir / "logs/day1");
  fs::create_directories(dir / "logs/day2");
  fs::create_directory(dir / "out");
  makeInput("logs/day1/log.rec", 1);
  makeInput("logs/day2/log.rec", 2);
  makeInput("top.rec", 3);
  const ProcessResult result = rec2txt({"-r", "-d", "out", "logs", "top.rec"});
  EXPECT_EQ(result.exitStatus, kAllConverted) << result.err;
  EXPECT_EQ(readFile(dir / "out/day1/log.txt"), referenceConvert(recorderBytes(1)));
  EXPECT_EQ(readFile(dir / "out/day2/log.txt"), referenceConvert(recorderBytes(2)));
  EXPECT_EQ(readFile(dir / "out/top.txt"), referenceConvert(recorderBytes(3)));
}

TEST_F(BatchTest, OneOutputNeverOverwritesAnotherInputOfTheRun) {
  makeInput("x.rec", 1);
  makeInput("x.txt", 2);  // a recorder file named .txt, converted in the same run
  const ProcessResult result = rec2txt({"-f", "x.rec", "x.txt"});
  EXPECT_EQ(result.exitStatus, kSomeFailed);
  EXPECT_NE(result.err.find("'x.txt' is also an input of this run"), std::string::npos)
      << result.err;
  EXPECT_EQ(readFile(dir / "x.txt"), recorderBytes(2));
}

TEST_F(BatchTest, SummaryPerFileWarningsAndTotal) {
  writeFile(dir / "a.rec", header() + record(0) + record(2) + std::string(27, '\0'));
  writeFile(dir / "b.rec", header() + record(1, 31) + record(0, 32));  // 31 July; 32 July is none
  writeFile(dir / "c.rec", std::string(7, '\x01'));
  const ProcessResult result = rec2txt({"a.rec", "missing.rec", "b.rec", "c.rec"});
  EXPECT_EQ(result.exitStatus, kSomeFailed);
  EXPECT_EQ(result.err,
            "a.rec -> a.txt: 2 records, 2 samples without value, 0 invalid timestamps\n"
            "rec2txt: warning: 'a.rec': 27 bytes after the last whole record ignored; the file "
            "may be cut off\n"
            "rec2txt: error: cannot open 'missing.rec': No such file or directory\n"
            "b.rec -> b.txt: 2 records, 1 sample without value, 1 invalid timestamp\n"
            "c.rec -> c.txt: 0 records, 0 samples without value, 0 invalid timestamps\n"
            "rec2txt: warning: 'c.rec': 5 of the 12 header bytes missing, shown as 0; the file "
            "may be cut off\n"
            "total: 3 of 4 files converted; 4 records, 3 samples without value, 1 invalid "
            "timestamp; 2 files may be cut off\n");

  const ProcessResult quiet = rec2txt({"-q", "-f", "a.rec", "b.rec"});
  EXPECT_EQ(quiet.exitStatus, kAllConverted);
  EXPECT_EQ(quiet.err,
            "rec2txt: warning: 'a.rec': 27 bytes after the last whole record ignored; the file "
            "may be cut off\n")
      << "-q keeps warnings and errors only";
}

TEST_F(BatchTest, JsonSummaryOnStandardOutput) {
  writeFile(dir / "a.rec", header() + record(0) + record(2) + std::string(27, '\0'));
  writeFile(dir / "a.csv", "in the way");
  writeFile(dir / "b\"q.rec", header() + record(1, 32));
  const ProcessResult result =
      rec2txt({"--summary", "json", "--format", "csv", "a.rec", "missing.rec", "b\"q.rec"});
  EXPECT_EQ(result.exitStatus, kSomeFailed);
  // Skipped and failed files are counted apart.
  EXPECT_EQ(nlohmann::json::parse(result.out), nlohmann::json::parse(R"({
    "files": [
      {"input": "a.rec", "output": "a.csv", "status": "skipped",
       "error": "'a.csv' already exists; use --force to replace it"},
      {"input": "missing.rec", "output": "missing.csv", "status": "failed",
       "error": "cannot open 'missing.rec': No such file or directory"},
      {"input": "b\"q.rec", "output": "b\"q.csv", "status": "converted", "records_read": 1,
       "records_written": 1, "samples_without_value": 1, "invalid_timestamps": 1,
       "outside_range": 0, "trailing_bytes": 0, "missing_header_bytes": 0}
    ],
    "total": {"files": 3, "converted": 1, "up_to_date": 0, "skipped": 1, "failed": 1,
              "records_read": 1, "records_written": 1, "samples_without_value": 1,
              "invalid_timestamps": 1, "outside_range": 0, "files_cut_off": 0}
  })"));
  EXPECT_EQ(result.err,
            "rec2txt: error: 'a.csv' already exists; use --force to replace it\n"
            "rec2txt: error: cannot open 'missing.rec': No such file or directory\n")
      << "no text summary beside the JSON";
}

// Many files on several threads: the messages and files are those of a serial
// run, in the same order, whichever conversion ends first.
TEST_F(BatchTest, ParallelRunReadsLikeASerialOne) {
  std::vector<std::string> args;
  for (int i = 0; i < 12; ++i) {
    const std::string name = "f" + std::to_string(i) + ".rec";
    // Sizes that differ widely, so that later files finish first.
    writeFile(dir / name, recorderBytes(i, i % 3 == 0 ? 40000 : 5) + std::string(i % 4, '\0'));
    args.push_back(name);
    if (i % 5 == 2) args.push_back("gone" + std::to_string(i) + ".rec");
  }
  std::vector<std::string> serialArgs = {"-j", "1"}, parallelArgs = {"-f", "-j", "4"};
  serialArgs.insert(serialArgs.end(), args.begin(), args.end());
  parallelArgs.insert(parallelArgs.end(), args.begin(), args.end());

  const ProcessResult serial = rec2txt(serialArgs);
  const ProcessResult parallel = rec2txt(parallelArgs);
  EXPECT_EQ(serial.exitStatus, kSomeFailed);
  EXPECT_EQ(parallel.exitStatus, kSomeFailed);
  EXPECT_EQ(parallel.err, serial.err);
  for (int i = 0; i < 12; ++i) {
    const std::string bytes = readFile(dir / ("f" + std::to_string(i) + ".rec"));
    ASSERT_EQ(readFile(dir / ("f" + std::to_string(i) + ".txt")), referenceConvert(bytes)) << i;
  }
}

// On a terminal the progress line is redrawn in place; every message must
// still arrive whole, on a line of its own, as without a terminal.
TEST_F(BatchTest, ProgressOnATerminalLeavesMessagesWhole) {
  std::vector<std::string> names;
  for (int i = 0; i < 6; ++i) {
    names.push_back("p" + std::to_string(i) + ".rec");
    writeFile(dir / names.back(), recorderBytes(i, 30000));
  }
  names.push_back("gone.rec");
  std::string command = "exec '" + std::string(REC2TXT_PATH) + "' -f -j 3";
  for (const auto& name : names) command += " " + name;
  const ProcessResult plain = rec2txt([&] {
    std::vector<std::string> args = {"-f", "-j", "3"};
    args.insert(args.end(), names.begin(), names.end());
    return args;
  }());
  // script(1) runs the command on a pseudo-terminal and copies what it shows.
  const ProcessResult shown =
      testing_support::runProcess("/usr/bin/script", {"-qec", command, "/dev/null"}, dir.path());
  ASSERT_EQ(shown.exitStatus, kSomeFailed) << shown.out;

  const std::string screen = std::regex_replace(shown.out, std::regex("\r\n"), "\n");
  const std::string kRedraw = "\r\033[K";
  std::string messages;
  int progressLines = 0;
  for (std::size_t at = 0; at < screen.size();) {
    std::size_t next = screen.find(kRedraw, at);
    if (next == std::string::npos) next = screen.size();
    const std::string piece = screen.substr(at, next - at);
    if (!piece.empty() && piece.back() == '\n') {
      messages += piece;
    } else if (!piece.empty()) {
      EXPECT_TRUE(std::regex_match(piece, std::regex(" *[0-9]+% of 7 files, [0-6] done"))) << piece;
      ++progressLines;
    }
    at = next == screen.size() ? next : next + kRedraw.size();
  }
  EXPECT_GT(progressLines, 0) << "progress is shown on a terminal";
  EXPECT_EQ(messages, plain.err);
}

// With --update a second run converts only what changed since the first:
// what is up to date is counted in the total, listed only with -v, and is no
// failure.
TEST_F(BatchTest, UpdateConvertsOnlyMissingAndOlderOutputs) {
  makeInput("a.rec", 1);
  makeInput("b.rec", 2);
  makeInput("c.rec", 3);
  ASSERT_EQ(rec2txt({"-q", "a.rec", "b.rec", "c.rec"}).exitStatus, kAllConverted);
  const auto bTime = fs::last_write_time(dir / "b.txt");
  makeInput("a.rec", 4);  // changed since: newer than its output
  fs::last_write_time(dir / "a.txt", fs::last_write_time(dir / "a.rec") - std::chrono::seconds(5));
  fs::remove(dir / "c.txt");

  const ProcessResult result = rec2txt({"-u", "a.rec", "b.rec", "c.rec"});
  EXPECT_EQ(result.exitStatus, kAllConverted) << result.err;
  EXPECT_EQ(std::regex_replace(result.err, std::regex(", [0-9]+ samples.*timestamps?"), ""),
            "a.rec -> a.txt: 3 records\n"
            "c.rec -> c.txt: 3 records\n"
            "total: 2 of 3 files converted, 1 up to date; 6 records\n");
  EXPECT_EQ(readFile(dir / "a.txt"), referenceConvert(recorderBytes(4)));
  EXPECT_EQ(readFile(dir / "c.txt"), referenceConvert(recorderBytes(3)));
  EXPECT_EQ(fs::last_write_time(dir / "b.txt"), bTime) << "an output up to date is not rewritten";

  // With nothing to do a run says nothing (cron mails only when something
  // happened); -v lists each output up to date, and the total.
  const ProcessResult again = rec2txt({"-u", "a.rec", "b.rec", "c.rec"});
  EXPECT_EQ(again.exitStatus, kAllConverted);
  EXPECT_EQ(again.err + again.out, "");
  const ProcessResult verbose = rec2txt({"-u", "-v", "a.rec", "b.rec"});
  EXPECT_EQ(verbose.exitStatus, kAllConverted);
  EXPECT_EQ(verbose.err,
            "a.rec -> a.txt: up to date\n"
            "b.rec -> b.txt: up to date\n"
            "total: 0 of 2 files converted, 2 up to date; 0 records, 0 samples without value, "
            "0 invalid timestamps\n");
  EXPECT_EQ(rec2txt({"-u", "-v", "b.rec"}).err, "b.rec -> b.txt: up to date\n");

  // An output in the way is still refused, and each kind is counted apart.
  fs::create_directory(dir / "d.txt");
  makeInput("d.rec", 5);
  const ProcessResult json =
      rec2txt({"-u", "--summary", "json", "a.rec", "b.rec", "d.rec", "gone.rec"});
  EXPECT_EQ(json.exitStatus, kSomeFailed);
  const nlohmann::json total = nlohmann::json::parse(json.out).at("total");
  EXPECT_EQ(total, nlohmann::json::parse(R"({"files": 4, "converted": 0, "up_to_date": 2,
      "skipped": 1, "failed": 1, "records_read": 0, "records_written": 0,
      "samples_without_value": 0, "invalid_timestamps": 0, "outside_range": 0,
      "files_cut_off": 0})"));
  EXPECT_EQ(nlohmann::json::parse(json.out).at("files")[0].at("status"), "up-to-date");
}

// The README's scheduled run over a recorder card: the first run makes the
// output directory and its folders, a second one says nothing, and a run
// after a new file names that file alone.
TEST_F(BatchTest, AScheduledRunOverACardSaysOnlyWhatItDid) {
  fs::create_directories(dir / "card/day2");
  makeInput("card/a.rec", 1);
  makeInput("card/day2/b.rec", 2);
  const std::vector<std::string> cron = {"-u", "-r", "-d", "srv/text", "card"};
  const ProcessResult first = rec2txt(cron);
  EXPECT_EQ(first.exitStatus, kAllConverted) << first.err;
  EXPECT_EQ(std::regex_replace(first.err, std::regex(", [0-9]+ samples.*timestamps?"), ""),
            "card/a.rec -> srv/text/a.txt: 3 records\n"
            "card/day2/b.rec -> srv/text/day2/b.txt: 3 records\n"
            "total: 2 of 2 files converted; 6 records\n");
  EXPECT_EQ(readFile(dir / "srv/text/day2/b.txt"), referenceConvert(recorderBytes(2)));

  const ProcessResult second = rec2txt(cron);
  EXPECT_EQ(second.exitStatus, kAllConverted);
  EXPECT_EQ(second.err + second.out, "");

  makeInput("card/day2/c.rec", 3);
  const ProcessResult third = rec2txt(cron);
  EXPECT_EQ(std::regex_replace(third.err, std::regex(", [0-9]+ samples.*timestamps?"), ""),
            "card/day2/c.rec -> srv/text/day2/c.txt: 3 records\n"
            "total: 1 of 3 files converted, 2 up to date; 3 records\n");
}

// -d makes its folder and the folders above it, as mkdir -p would, but makes
// nothing through a link: a link to nothing on the way is refused.
TEST_F(BatchTest, OutputDirectoryIsMadeWhereMissingButNotThroughALink) {
  makeInput("a.rec", 1);
  fs::create_directory(dir / "made");
  const ProcessResult deep = rec2txt({"-q", "-d", "made/new/./deeper/", "a.rec"});
  EXPECT_EQ(deep.exitStatus, kAllConverted) << deep.err;
  EXPECT_EQ(readFile(dir / "made/new/deeper/a.txt"), referenceConvert(recorderBytes(1)));

  fs::create_symlink("elsewhere", dir / "dangling");
  for (const char* outputDir : {"dangling", "dangling/below"}) {
    const ProcessResult refused = rec2txt({"-q", "-d", outputDir, "a.rec"});
    EXPECT_EQ(refused.exitStatus, kSomeFailed) << outputDir;
    EXPECT_EQ(refused.err, "rec2txt: error: cannot create '" + std::string(outputDir) +
                               "/a.txt': a folder on the way is a symbolic link; not followed\n");
    EXPECT_FALSE(fs::exists(dir / "elsewhere")) << "nothing is made at the link's target";
  }
  // A folder named through the user's own link to a folder is followed, as given.
  fs::create_symlink("made", dir / "to-made");
  EXPECT_EQ(rec2txt({"-q", "-d", "to-made/via-link", "a.rec"}).exitStatus, kAllConverted);
  EXPECT_TRUE(fs::is_regular_file(dir / "made/via-link/a.txt"));
}

// One folder that cannot be read costs only its own files: the rest of the
// tree is converted, and the folder is named in the error, not the top one.
TEST_F(BatchTest, UnreadableFolderIsReportedByItsOwnName) {
  fs::create_directories(dir / "logs/locked");
  fs::create_directories(dir / "logs/z");
  makeInput("logs/a.rec", 1);
  makeInput("logs/locked/b.rec", 2);
  makeInput("logs/z/c.rec", 3);
  fs::permissions(dir / "logs/locked", fs::perms::none);
  std::vector<std::string> command = {"-r", "-q", "logs"};
  std::string program = REC2TXT_PATH;
  if (::geteuid() == 0) {
    // Permissions do not hold back root: the run is made as nobody.
    for (const auto& entry : fs::recursive_directory_iterator(
             dir.path(), fs::directory_options::skip_permission_denied)) {
      ASSERT_EQ(::lchown(entry.path().c_str(), 65534, 65534), 0);
    }
    ASSERT_EQ(::chown(dir.path().c_str(), 65534, 65534), 0);
    command.insert(command.begin(),
                   {"--reuid=65534", "--regid=65534", "--clear-groups", REC2TXT_PATH});
    program = "/usr/bin/setpriv";
  }
  const ProcessResult result = testing_support::runProcess(program, command, dir.path());
  fs::permissions(dir / "logs/locked", fs::perms::owner_all);
  EXPECT_EQ(result.exitStatus, kSomeFailed) << result.err;
  EXPECT_EQ(result.err, "rec2txt: error: cannot search 'logs/locked': Permission denied\n");
  EXPECT_EQ(readFile(dir / "logs/a.txt"), referenceConvert(recorderBytes(1)));
  EXPECT_EQ(readFile(dir / "logs/z/c.txt"), referenceConvert(recorderBytes(3)));
}

// A *.rec entry that is no regular file is named with its reason, in the
// order of the folder's names, instead of being passed over.
TEST_F(BatchTest, SpecialRecorderEntriesAreSkippedWithTheirReason) {
  fs::create_directories(dir / "logs");
  makeInput("logs/good.rec", 1);
  ASSERT_EQ(::mkfifo((dir / "logs/pipe.rec").c_str(), 0600), 0);
  fs::create_symlink("nowhere.rec", dir / "logs/dangling.rec");
  fs::create_symlink("/dev/null", dir / "logs/null.rec");
  fs::create_symlink("good.rec", dir / "logs/link.rec");  // a link to a file is that file
  const ProcessResult result = rec2txt({"logs"});
  EXPECT_EQ(result.exitStatus, kSomeFailed);
  EXPECT_EQ(std::regex_replace(result.err, std::regex(", [0-9]+ samples.*timestamps?"), ""),
            "rec2txt: error: 'logs/dangling.rec' skipped: a symbolic link to nothing\n"
            "logs/good.rec -> logs/good.txt: 3 records\n"
            "logs/link.rec -> logs/link.txt: 3 records\n"
            "rec2txt: error: 'logs/null.rec' skipped: not a regular file (a device)\n"
            "rec2txt: error: 'logs/pipe.rec' skipped: not a regular file (a FIFO)\n"
            "total: 2 of 5 files converted; 6 records\n");
}

}  // namespace
