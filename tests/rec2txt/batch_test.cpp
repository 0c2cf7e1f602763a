// Batch runs of rec2txt: directories among the inputs, parallel jobs, and the
// summary a run leaves on standard error or as JSON.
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

// Two runs share one tree: the first takes only the files directly in logs, the second goes down
// into its subfolders and meets the outputs the first one left. The three spellings of the
// extension, .REC, .rec and .Rec, must all be found, and each output takes .txt in place of it.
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

  // There is no -f here, so A.txt, b.txt and c.txt from the first run stand in the way and make
  // the status kSomeFailed. d.rec has no output yet and must still be converted in the same run:
  // one refusal does not stop the rest.
  const ProcessResult deep = rec2txt({"-r", "logs"});
  EXPECT_EQ(deep.exitStatus, kSomeFailed) << "the first run's outputs are left alone";
  EXPECT_EQ(readFile(dir / "logs/sub/d.txt"), referenceConvert(recorderBytes(4)));
}

TEST_F(BatchTest, DirectoryWithoutRecorderFilesIsAnError) {
  fs::create_directories(dir / "empty/deeper");
  // The only recorder file lies one level below the folder named, so a search without -r finds
  // nothing and the message can point to -r.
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
  // -f allows existing outputs to be replaced, but not this one: x.rec would be written to x.txt,
  // which the same command line also names as an input.
  const ProcessResult result = rec2txt({"-f", "x.rec", "x.txt"});
  EXPECT_EQ(result.exitStatus, kSomeFailed);
  EXPECT_NE(result.err.find("'x.txt' is also an input of this run"), std::string::npos)
      << result.err;
  EXPECT_EQ(readFile(dir / "x.txt"), recorderBytes(2));
}

TEST_F(BatchTest, SummaryPerFileWarningsAndTotal) {
  // The 27 trailing bytes are less than a whole record, so they are left out of the count and only
  // cause a warning. The two records hold 0 and 2 samples without value, which gives the 2 in this
  // file's line.
  writeFile(dir / "a.rec", header() + record(0) + record(2) + std::string(27, '\0'));
  writeFile(dir / "b.rec", header() + record(1, 31) + record(0, 32));  // 31 July; 32 July is none
  // Seven bytes do not even fill the 12-byte header, hence "5 of the 12" missing. The file still
  // counts as converted, with 0 records.
  writeFile(dir / "c.rec", std::string(7, '\x01'));
  const ProcessResult result = rec2txt({"a.rec", "missing.rec", "b.rec", "c.rec"});
  EXPECT_EQ(result.exitStatus, kSomeFailed);
  // Messages follow the order of the arguments, with each warning right after its file's line. The
  // total adds them up: 2 + 2 + 0 records, 2 + 1 + 0 samples without value, and a.rec and c.rec as
  // the files that may be cut off. Only missing.rec keeps it at 3 of 4.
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

  // -f is needed because a.txt and b.txt exist from the run above. A file that may be cut off is a
  // warning and not a failure, so the status is kAllConverted.
  const ProcessResult quiet = rec2txt({"-q", "-f", "a.rec", "b.rec"});
  EXPECT_EQ(quiet.exitStatus, kAllConverted);
  EXPECT_EQ(quiet.err,
            "rec2txt: warning: 'a.rec': 27 bytes after the last whole record ignored; the file "
            "may be cut off\n")
      << "-q keeps warnings and errors only";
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
    // Adds gone2.rec and gone7.rec, which are never created, so that error messages too have to
    // come out in their place among the others.
    if (i % 5 == 2) args.push_back("gone" + std::to_string(i) + ".rec");
  }
  // The parallel run comes second and needs -f to replace the serial run's outputs; without it,
  // refusals would make the two error streams differ.
  std::vector<std::string> serialArgs = {"-j", "1"}, parallelArgs = {"-f", "-j", "4"};
  serialArgs.insert(serialArgs.end(), args.begin(), args.end());
  parallelArgs.insert(parallelArgs.end(), args.begin(), args.end());

  const ProcessResult serial = rec2txt(serialArgs);
  const ProcessResult parallel = rec2txt(parallelArgs);
  EXPECT_EQ(serial.exitStatus, kSomeFailed);
  EXPECT_EQ(parallel.exitStatus, kSomeFailed);
  EXPECT_EQ(parallel.err, serial.err);
  // The outputs read here are those of the parallel run, which replaced the serial ones.
  for (int i = 0; i < 12; ++i) {
    const std::string bytes = readFile(dir / ("f" + std::to_string(i) + ".rec"));
    ASSERT_EQ(readFile(dir / ("f" + std::to_string(i) + ".txt")), referenceConvert(bytes)) << i;
  }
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

}  // namespace
