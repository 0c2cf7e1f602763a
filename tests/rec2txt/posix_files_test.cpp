// rec2txt's cases that need what only POSIX systems have: FIFOs and
// devices among the inputs, /dev/full, symbolic links anyone may make,
// folders another user may not read, a pseudo-terminal, and names that hold
// a quote. The Windows
// build has its own (rec2txt_windows_test.cpp).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "recorder/record_encoder.h"
#include "tests/rec2txt/rec2txt_fixture.h"
#include "tests/support/compressing.h"
#include "tests/support/reference_converter.h"

namespace {

using namespace rec2txt_testing;
using testing_support::listDir;
using testing_support::ProcessResult;
using testing_support::readFile;
using testing_support::referenceConvert;
using testing_support::writeFile;
namespace fs = std::filesystem;

TEST_F(Rec2txtTest, FullStandardOutputIsAFailure) {
  writeFile(dir / "big.rec", std::string(12 + 28 * 20000, '\x01'));
  const ProcessResult result = testing_support::runProcess(
      "/bin/sh", {"-c", std::string("exec '") + REC2TXT_PATH + "' -o - big.rec > /dev/full"},
      dir.path());
  EXPECT_EQ(result.exitStatus, kSomeFailed);
  EXPECT_NE(result.err.find("cannot write 'standard output': No space left on device"),
            std::string::npos)
      << result.err;
}

TEST_F(Rec2txtTest, FailuresNameTheFileAndTheReason) {
  makeInput("good.rec", 1);
  ASSERT_EQ(::mkfifo((dir / "pipe.rec").c_str(), 0600), 0);
  const ProcessResult result = rec2txt({"missing.rec", "pipe.rec", "good.rec"});
  EXPECT_EQ(result.exitStatus, kSomeFailed);
  EXPECT_NE(result.err.find("rec2txt: error: cannot open 'missing.rec': No such file or directory"),
            std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find("cannot open 'pipe.rec': not a regular file (a FIFO)"),
            std::string::npos)
      << result.err;
  EXPECT_TRUE(std::filesystem::exists(dir / "good.txt"));
  EXPECT_EQ(listDir(dir.path()), (std::vector<std::string>{"good.rec", "good.txt", "pipe.rec"}))
      << "failed conversions leave nothing behind";
}

// What script(1) shows of the command run on its pseudo-terminal (standard
// input, output and error) with TERM set to term, or unset where it is empty.
ProcessResult onATerminal(const fs::path& folder, const std::string& term,
                          const std::string& command) {
  const std::string environment = term.empty() ? "env -u TERM " : "env TERM=" + term + " ";
  return testing_support::runProcess(
      "/usr/bin/script", {"-qec", "exec " + environment + command, "/dev/null"}, folder);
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
  std::string command = "'" + std::string(REC2TXT_PATH) + "' -f -j 3";
  for (const auto& name : names) command += " " + name;
  const ProcessResult plain = rec2txt([&] {
    std::vector<std::string> args = {"-f", "-j", "3"};
    args.insert(args.end(), names.begin(), names.end());
    return args;
  }());
  const ProcessResult shown = onATerminal(dir.path(), "xterm-256color", command);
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

  // A dumb terminal would show the escapes as text: it is shown the messages
  // alone, each on a line of its own, and its progress in whole lines every
  // few seconds (none in a run as short as this one, unless the machine is
  // very slow; StreamTest.ProgressOnADumbTerminalComesInWholeLines has them).
  for (const std::string term : {"dumb", ""}) {
    const ProcessResult dumb = onATerminal(dir.path(), term, command);
    const std::string label = "TERM=" + (term.empty() ? std::string("(unset)") : term);
    EXPECT_EQ(dumb.exitStatus, kSomeFailed) << label;
    EXPECT_EQ(dumb.out.find('\033'), std::string::npos) << label << ": " << dumb.out;
    EXPECT_FALSE(std::regex_search(dumb.out, std::regex("\r[^\n]"))) << label << ": " << dumb.out;
    const std::string lines = std::regex_replace(dumb.out, std::regex("\r\n"), "\n");
    EXPECT_EQ(std::regex_replace(lines, std::regex(" *[0-9]+% of 7 files, [0-6] done\n"), ""),
              plain.err)
        << label;
  }
}

// A compressed file's size once decompressed is known only at its end (gzip):
// the line shows the share of the compressed file decompressed, as a
// percentage that never goes back.
TEST_F(BatchTest, ProgressOfACompressedFileIsItsShareDecompressed) {
  writeFile(dir / "big.rec.gz",
            testing_support::compressed("gzip", recorder::encoding::recorderFile(400000, 2)));
  const ProcessResult shown =
      onATerminal(dir.path(), "xterm", "'" + std::string(REC2TXT_PATH) + "' big.rec.gz");
  ASSERT_EQ(shown.exitStatus, kAllConverted) << shown.out;
  std::vector<int> percents;
  const std::regex line("\r\033\\[K *([0-9]+)% big\\.rec\\.gz");
  for (auto it = std::sregex_iterator(shown.out.begin(), shown.out.end(), line);
       it != std::sregex_iterator(); ++it) {
    percents.push_back(std::stoi((*it)[1]));
  }
  // Redrawn at most ten times a second: a line at least, after the first block.
  ASSERT_FALSE(percents.empty()) << shown.out;
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end())) << shown.out;
  EXPECT_LT(percents.front(), 100) << shown.out;
  EXPECT_FALSE(std::regex_search(shown.out, std::regex("\033\\[K[0-9]+ records")))
      << "not a stream's line: " << shown.out;
  EXPECT_NE(shown.out.find("big.rec.gz -> big.txt: 400000 records,"), std::string::npos)
      << shown.out;
}

// The output of a compressed file is readable by no more people than it.
TEST_F(BatchTest, OutputOfACompressedFileTakesItsPermissions) {
  writeFile(dir / "day1.rec.gz", testing_support::compressed("gzip", recorderBytes(1)));
  ::chmod((dir / "day1.rec.gz").c_str(), 0640);
  const ProcessResult result = rec2txt({"day1.rec.gz"});
  ASSERT_EQ(result.exitStatus, kAllConverted) << result.err;
  struct stat status {};
  ASSERT_EQ(::stat((dir / "day1.txt").c_str(), &status), 0);
  const mode_t umask = ::umask(0);
  ::umask(umask);
  EXPECT_EQ(status.st_mode & 0777, 0640u & ~umask);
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

// A name may hold a quote, which the JSON document escapes.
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
       "outside_range": 0, "trailing_bytes": 0, "missing_header_bytes": 0, "signature": null}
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

// A tree deeper than the longest path the system looks up at once (4096
// bytes): every folder is entered below the one above, so -r reaches any
// depth, and messages name each file by the path from what was named.
class DeepTree {
 public:
  // depth folders named "folder-NNNN" below root/tree, a recorder file and a
  // FIFO of that name at the bottom.
  DeepTree(const fs::path& root, int depth, const std::string& bytes) {
    int at = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int level = 0; level <= depth && at >= 0; ++level) {
      const std::string name = level == 0 ? "tree" : "folder-" + std::to_string(1000 + level);
      below_ = level == 0 ? fs::path(name) : below_ / name;
      ::mkdirat(at, name.c_str(), 0755);
      const int next = ::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      ::close(at);
      at = next;
    }
    bottom_ = at;
    const int file = ::openat(bottom_, "deep.rec", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (file >= 0 &&
        ::write(file, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size())) {
      ::close(file);
      made_ = ::mkfifoat(bottom_, "pipe.rec", 0600) == 0;
    }
  }
  ~DeepTree() {
    if (bottom_ >= 0) ::close(bottom_);
  }
  bool made() const { return made_; }
  const fs::path& below() const { return below_; }  // from root to the bottom folder
  // The text of a file in the bottom folder; empty where there is none.
  std::string read(const std::string& name) const {
    const int fd = ::openat(bottom_, name.c_str(), O_RDONLY | O_CLOEXEC);
    std::string text;
    char buffer[4096];
    for (ssize_t n; fd >= 0 && (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    if (fd >= 0) ::close(fd);
    return text;
  }

 private:
  fs::path below_;
  int bottom_ = -1;
  bool made_ = false;
};

TEST_F(BatchTest, ATreeOfAnyDepthIsSearchedAndConverted) {
  const std::string bytes = recorder::encoding::recorderFile(3, 5);
  const DeepTree tree(dir.path(), 400, bytes);  // 5,200 bytes of path
  ASSERT_TRUE(tree.made());
  ASSERT_GT(tree.below().native().size(), 4096u);
  const std::string skipped = "rec2txt: error: '" + (tree.below() / "pipe.rec").string() +
                              "' skipped: not a regular file (a FIFO)\n";
  ProcessResult result = rec2txt({"-q", "-r", "tree"});
  EXPECT_EQ(result.exitStatus, kSomeFailed);
  EXPECT_EQ(result.err, skipped);
  EXPECT_EQ(tree.read("deep.txt"), referenceConvert(bytes));
  // Found again up to date, and replaced with --force.
  result = rec2txt({"-r", "-u", "-v", "tree"});
  EXPECT_NE(result.err.find((tree.below() / "deep.rec").string() + " -> " +
                            (tree.below() / "deep.txt").string() + ": up to date"),
            std::string::npos)
      << result.err.substr(0, 300);
  result = rec2txt({"-q", "-r", "-f", "tree"});
  EXPECT_EQ(result.err, skipped);
  EXPECT_EQ(tree.read("deep.txt"), referenceConvert(bytes));
}

}  // namespace
