// Running over files that other users can write: a link or a folder another
// user planted never leads a read or a write outside what that user could
// reach, a new output is readable by no more people than its input, and runs
// that overlap over one tree disturb nothing. Root runs these tests in CI;
// the cases that need another user skip, saying so, without root.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "convert/converter.h"
#include "files/file_io.h"
#include "formats/text_format.h"
#include "recorder/layout.h"
#include "recorder/record_encoder.h"
#include "tests/faults/fault_support.h"
#include "tests/faults/running_rec2txt.h"
#include "tests/support/process.h"
#include "tests/support/reference_converter.h"
#include "tests/support/test_support.h"

namespace faults {
namespace {

using recorder::encoding::recorderFile;
using testing_support::listDir;
using testing_support::ProcessResult;
using testing_support::readFile;
using testing_support::referenceConvert;
using testing_support::TempDir;
using testing_support::writeFile;

constexpr uid_t kRoot = 0;
constexpr uid_t kNobody = 65534;    // "nobody" in the user database
constexpr uid_t kColleague = 1234;  // a user without an entry there

const std::string kVictimText = "another user's notes\n";

bool isRoot() { return ::geteuid() == 0; }

// How messages name an owner: by name where the user database has one.
std::string ownerName(uid_t owner) {
  return owner == kNobody ? "nobody" : "user " + std::to_string(owner);
}

std::string refusal(uid_t owner) {
  return "a symbolic link owned by " + ownerName(owner) +
         ", not by this user or root; not followed";
}

void plantLink(const fs::path& target, const fs::path& at, uid_t owner) {
  fs::create_symlink(target, at);
  ASSERT_EQ(::lchown(at.c_str(), owner, owner), 0) << at;
}

void giveTo(const fs::path& path, uid_t owner) {
  ASSERT_EQ(::lchown(path.c_str(), owner, owner), 0) << path;
}

// rec2txt run by user in folder, with a umask of 022 whoever runs it.
ProcessResult rec2txtAs(uid_t user, const std::vector<std::string>& args, const fs::path& folder) {
  std::string command = "umask 022; exec";
  if (user != ::geteuid()) {
    command += " /usr/bin/setpriv --reuid=" + std::to_string(user) +
               " --regid=" + std::to_string(user) + " --clear-groups";
  }
  command += std::string(" '") + REC2TXT_PATH + "'";
  for (const std::string& arg : args) command += " '" + arg + "'";
  return testing_support::runProcess("/bin/sh", {"-c", command}, folder);
}

// A scratch folder that every user may write, as a shared folder is.
class SharedFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!isRoot()) GTEST_SKIP() << "planting another user's links and running as them needs root";
    fs::permissions(dir.path(), fs::perms::all);
  }

  TempDir dir;
};

// ---------------------------------------------------------------------------
// Links at an output's name.

struct OutputLinkCase {
  const char* what;
  uid_t runner;
  uid_t linkOwner;
  bool followed;
};

void PrintTo(const OutputLinkCase& c, std::ostream* out) { *out << c.what; }

class OutputLinkTest : public SharedFolderTest,
                       public ::testing::WithParamInterface<OutputLinkCase> {};

INSTANTIATE_TEST_SUITE_P(
    Owners, OutputLinkTest,
    ::testing::Values(OutputLinkCase{"RootOverNobodysLink", kRoot, kNobody, false},
                      OutputLinkCase{"RootOverItsOwnLink", kRoot, kRoot, true},
                      OutputLinkCase{"ColleagueOverNobodysLink", kColleague, kNobody, false},
                      OutputLinkCase{"ColleagueOverItsOwnLink", kColleague, kColleague, true},
                      OutputLinkCase{"ColleagueOverRootsLink", kColleague, kRoot, true}),
    [](const auto& info) { return std::string(info.param.what); });

// Every way rec2txt replaces an output: with --force, with --update (whose
// time check the link's owner controls through the input), in place and
// under -d after searching a tree.
TEST_P(OutputLinkTest, IsFollowedOnlyWhenTheUsersOwnOrRoots) {
  const OutputLinkCase& c = GetParam();
  const std::vector<std::vector<std::string>> commands = {
      {"-q", "-f", "a.rec"},
      {"-q", "-u", "a.rec"},
      {"-q", "-r", "-f", "."},
      {"-q", "-r", "-u", "."},
  };
  for (const auto& command : commands) {
    const std::string shown = ::testing::PrintToString(command);
    const fs::path place = dir / ("run" + std::to_string(&command - commands.data()));
    fs::create_directory(place);
    fs::permissions(place, fs::perms::all);
    writeFile(place / "a.rec", recorderFile(3, 7));
    writeFile(dir / "victim.txt", kVictimText);
    giveTo(dir / "victim.txt", c.runner);
    // Older than the input, so that --update would replace it.
    fs::last_write_time(dir / "victim.txt",
                        fs::last_write_time(place / "a.rec") - std::chrono::hours(1));
    plantLink(dir / "victim.txt", place / "a.txt", c.linkOwner);

    const ProcessResult result = rec2txtAs(c.runner, command, place);
    ASSERT_TRUE(fs::is_symlink(fs::symlink_status(place / "a.txt"))) << shown;
    if (c.followed) {
      EXPECT_EQ(result.exitStatus, 0) << shown << result.err;
      EXPECT_EQ(readFile(dir / "victim.txt"), referenceConvert(recorderFile(3, 7))) << shown;
    } else {
      EXPECT_EQ(result.exitStatus, 1) << shown;
      EXPECT_NE(result.err.find(refusal(c.linkOwner)), std::string::npos) << shown << result.err;
      EXPECT_NE(result.err.find("a.txt'"), std::string::npos) << shown << result.err;
      EXPECT_EQ(readFile(dir / "victim.txt"), kVictimText) << shown;
    }
    EXPECT_EQ(listDir(place), (std::vector<std::string>{"a.rec", "a.txt"})) << shown;
  }
}

// A link to nothing would have its target created wherever its maker chose
// (think /etc/nologin): refused whoever owns it, with --force too.
TEST_F(SharedFolderTest, ALinkToNothingAtAnOutputCreatesNothing) {
  writeFile(dir / "a.rec", recorderFile(3));
  fs::create_directory(dir / "etc");
  for (const uid_t owner : {kNobody, kRoot}) {
    plantLink(dir / "etc" / "nologin", dir / "a.txt", owner);
    for (const char* mode : {"-f", "-u"}) {
      const ProcessResult result = rec2txtAs(kRoot, {"-q", mode, "-r", "."}, dir.path());
      EXPECT_EQ(result.exitStatus, 1) << mode;
      const std::string reason =
          owner == kRoot ? "a symbolic link to a missing file; not followed" : refusal(owner);
      EXPECT_NE(result.err.find(reason), std::string::npos) << mode << result.err;
      EXPECT_TRUE(fs::is_empty(dir / "etc")) << mode;
    }
    fs::remove(dir / "a.txt");
  }
}

// The same rule in the file layer itself, as the window writes through it.
TEST_F(SharedFolderTest, TheFileLayerRefusesAnotherUsersLinkAndALinkToNothing) {
  writeFile(dir / "victim.txt", kVictimText);
  plantLink(dir / "victim.txt", dir / "planted.txt", kNobody);
  plantLink(dir / "missing.txt", dir / "dangling.txt", kRoot);
  const std::pair<const char*, std::string> cases[] = {
      {"planted.txt", refusal(kNobody)},
      {"dangling.txt", "a symbolic link to a missing file; not followed"},
  };
  for (const auto& [name, reason] : cases) {
    try {
      files::OutputFile out = files::OutputFile::replacing(dir / name);
      ADD_FAILURE() << name << " was opened for writing";
    } catch (const files::FileError& error) {
      EXPECT_EQ(error.reason(), reason) << name;
      EXPECT_EQ(error.operation(), files::FileError::Operation::Create) << name;
    }
  }
  EXPECT_EQ(readFile(dir / "victim.txt"), kVictimText);
  EXPECT_FALSE(fs::exists(dir / "missing.txt"));
}

// ---------------------------------------------------------------------------
// Files planted at an output's name: whoever planted one reads nothing
// through it that they could not read in the input.

bool haveAclTools() {
  return ::access("/usr/bin/setfacl", X_OK) == 0 && ::access("/usr/bin/getfacl", X_OK) == 0;
}

void setAcl(const fs::path& file, const std::string& entries) {
  const ProcessResult result =
      testing_support::runProcess("/usr/bin/setfacl", {"-m", entries, file.string()});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
}

// The file's ACL entries as getfacl writes them, one a line.
std::string aclOf(const fs::path& file) {
  return testing_support::runProcess("/usr/bin/getfacl", {"-cp", "-E", file.string()}).out;
}

std::string modeOf(const fs::path& file) {
  struct stat status {};
  ::stat(file.c_str(), &status);
  char text[8];
  std::snprintf(text, sizeof text, "%04o", status.st_mode & 07777);
  return text;
}

uid_t ownerOf(const fs::path& file) {
  struct stat status {};
  ::stat(file.c_str(), &status);
  return status.st_uid;
}

constexpr gid_t kNoGroup = 65534;  // nobody's group

struct PlantedCase {
  const char* what;
  unsigned inputMode;
  gid_t inputGroup;
  const char* inputAcl;  // setfacl entries, or none
  bool replaced;
  const char* modeAfter;  // of the file planted with mode 0666, where replaced
};

void PrintTo(const PlantedCase& c, std::ostream* out) { *out << c.what; }

class PlantedFileTest : public SharedFolderTest,
                        public ::testing::WithParamInterface<PlantedCase> {};

INSTANTIATE_TEST_SUITE_P(
    Inputs, PlantedFileTest,
    ::testing::Values(PlantedCase{"PrivateInput", 0600, kRoot, "", false, ""},
                      PlantedCase{"InputOfAGroupThePlanterIsNotIn", 0640, kRoot, "", false, ""},
                      // The planter could read the input: the file stays theirs, and
                      // loses the read rights the input grants no one.
                      PlantedCase{"InputOfThePlantersGroup", 0640, kNoGroup, "", true, "0662"},
                      PlantedCase{"InputEveryoneMayRead", 0644, kRoot, "", true, "0666"},
                      PlantedCase{"InputWhoseAclGrantsThePlanter", 0600, kRoot, "u:nobody:r", true,
                                  "0622"}),
    [](const auto& info) { return std::string(info.param.what); });

// Root's --force, --update over a tree, -o and -d, over a file of mode 0666
// that another user put at the output's name (with an old time, for
// --update): replaced only where that user may read the input, and then
// without read rights the input does not give.
TEST_P(PlantedFileTest, GetsNoTextItsOwnerCouldNotRead) {
  const PlantedCase& c = GetParam();
  if (*c.inputAcl != '\0' && !haveAclTools())
    GTEST_SKIP() << "setfacl is missing (the acl package)";
  const std::vector<std::vector<std::string>> commands = {
      {"-q", "-f", "a.rec"},
      {"-q", "-u", "-r", "."},
      {"-q", "-f", "-o", "a.txt", "a.rec"},
      {"-q", "-f", "-d", "out", "a.rec"},
  };
  for (const auto& command : commands) {
    const std::string shown = ::testing::PrintToString(command);
    const fs::path place = dir / ("run" + std::to_string(&command - commands.data()));
    fs::create_directories(place / "out");
    fs::permissions(place, fs::perms::all);
    fs::permissions(place / "out", fs::perms::all);
    writeFile(place / "a.rec", recorderFile(3, 7));
    ASSERT_EQ(::chown((place / "a.rec").c_str(), kRoot, c.inputGroup), 0);
    fs::permissions(place / "a.rec", fs::perms(c.inputMode));
    if (*c.inputAcl != '\0') setAcl(place / "a.rec", c.inputAcl);
    const fs::path planted = place / (command[2] == "-d" ? "out/a.txt" : "a.txt");
    writeFile(planted, kVictimText);
    giveTo(planted, kNobody);
    fs::permissions(planted, fs::perms(0666));
    fs::last_write_time(planted, fs::last_write_time(place / "a.rec") - std::chrono::hours(1));

    const ProcessResult result = rec2txtAs(kRoot, command, place);
    EXPECT_EQ(ownerOf(planted), kNobody) << shown;
    if (c.replaced) {
      EXPECT_EQ(result.exitStatus, 0) << shown << result.err;
      EXPECT_EQ(readFile(planted), referenceConvert(recorderFile(3, 7))) << shown;
      EXPECT_EQ(modeOf(planted), c.modeAfter) << shown;
    } else {
      EXPECT_EQ(result.exitStatus, 1) << shown;
      const std::string shownInput = command[1] == "-u" ? "./a.rec" : "a.rec";
      EXPECT_NE(result.err.find("': owned by nobody, who may not read '" + shownInput +
                                "'; not replaced"),
                std::string::npos)
          << shown << result.err;
      EXPECT_EQ(result.err.find("--force"), std::string::npos) << shown << result.err;
      EXPECT_EQ(readFile(planted), kVictimText) << shown;
      EXPECT_EQ(modeOf(planted), "0666") << shown;
    }
  }
}

// With hard links left unprotected (fs.protected_hardlinks=0), a user may
// name a root-only file x.rec in a shared folder and plant x.txt beside it:
// root's cron run must not convert the file into the planter's x.txt.
TEST_F(SharedFolderTest, AHardLinkToAPrivateFileReadsNothingThroughAPlantedOutput) {
  fs::create_directory(dir / "private");
  fs::permissions(dir / "private", fs::perms(0700));
  writeFile(dir / "private" / "shadow", recorderFile(4, 9));
  fs::permissions(dir / "private" / "shadow", fs::perms(0600));
  fs::create_hard_link(dir / "private" / "shadow", dir / "x.rec");
  writeFile(dir / "x.txt", kVictimText);
  giveTo(dir / "x.txt", kNobody);
  fs::permissions(dir / "x.txt", fs::perms(0666));
  fs::last_write_time(dir / "x.txt", fs::last_write_time(dir / "x.rec") - std::chrono::hours(1));
  const ProcessResult result = rec2txtAs(kRoot, {"-q", "-u", "-r", "."}, dir.path());
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.err,
            "rec2txt: error: cannot create './x.txt': owned by nobody, who may not "
            "read './x.rec'; not replaced\n");
  EXPECT_EQ(readFile(dir / "x.txt"), kVictimText);
}

// The ACL of a replaced file loses the read right of every user and group
// the input keeps out, the rest of it kept.
TEST_F(SharedFolderTest, AReplacedFilesAclGrantsNoReadTheInputDoesNot) {
  if (!haveAclTools()) GTEST_SKIP() << "setfacl is missing (the acl package)";
  writeFile(dir / "a.rec", recorderFile(3, 7));
  fs::permissions(dir / "a.rec", fs::perms(0600));
  setAcl(dir / "a.rec", "u:daemon:r");
  writeFile(dir / "a.txt", kVictimText);
  fs::permissions(dir / "a.txt", fs::perms(0666));
  setAcl(dir / "a.txt", "u:nobody:rw,u:daemon:rw,g:nogroup:r");
  const ProcessResult result = rec2txtAs(kRoot, {"-q", "-f", "a.rec"}, dir.path());
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(readFile(dir / "a.txt"), referenceConvert(recorderFile(3, 7)));
  EXPECT_EQ(aclOf(dir / "a.txt"),
            "user::rw-\n"
            "user:daemon:rw-\n"
            "user:nobody:-w-\n"
            "group::-w-\n"
            "group:nogroup:---\n"
            "mask::rw-\n"
            "other::-w-\n\n");
}

// The folder named by -d, and the file named by -o, are outputs' places: a
// link there is followed only when it is the user's own or root's.
TEST_F(SharedFolderTest, ALinkNamedAsWhereOutputsGoIsFollowedOnlyWhenTheUsersOwnOrRoots) {
  writeFile(dir / "a.rec", recorderFile(3, 2));
  fs::create_directory(dir / "elsewhere");
  writeFile(dir / "victim.txt", kVictimText);
  plantLink(dir / "elsewhere", dir / "planted-dir", kNobody);
  plantLink(dir / "elsewhere", dir / "own-dir", kRoot);
  plantLink(dir / "victim.txt", dir / "planted.txt", kNobody);
  struct Case {
    std::vector<std::string> args;
    bool followed;
  };
  const Case cases[] = {
      {{"-q", "-d", "planted-dir", "a.rec"}, false},
      {{"-q", "-d", "planted-dir/", "a.rec"}, false},
      {{"-q", "-d", "planted-dir/day1", "a.rec"}, false},  // made below it, as mkdir -p would
      {{"-q", "-f", "-o", "planted.txt", "a.rec"}, false},
      {{"-q", "-d", "own-dir", "a.rec"}, true},
  };
  for (const Case& c : cases) {
    const std::string shown = ::testing::PrintToString(c.args);
    const ProcessResult result = rec2txtAs(kRoot, c.args, dir.path());
    if (c.followed) {
      EXPECT_EQ(result.exitStatus, 0) << shown << result.err;
      EXPECT_EQ(listDir(dir / "elsewhere"), std::vector<std::string>{"a.txt"}) << shown;
    } else {
      EXPECT_EQ(result.exitStatus, 1) << shown;
      EXPECT_NE(result.err.find(refusal(kNobody)), std::string::npos) << shown << result.err;
      EXPECT_TRUE(fs::is_empty(dir / "elsewhere")) << shown;
      EXPECT_EQ(readFile(dir / "victim.txt"), kVictimText) << shown;
    }
  }
}

// ---------------------------------------------------------------------------
// Links among the inputs of a searched tree.

TEST_F(SharedFolderTest, AnotherUsersRecorderLinkInATreeIsSkippedAndNeverRead) {
  fs::create_directory(dir / "private");
  writeFile(dir / "private" / "secret.key", recorderFile(5, 3));  // any bytes would do
  fs::create_directory(dir / "card");
  fs::permissions(dir / "card", fs::perms::all);
  writeFile(dir / "card" / "a.rec", recorderFile(3, 1));
  plantLink(dir / "private" / "secret.key", dir / "card" / "e.rec", kNobody);
  plantLink("a.rec", dir / "card" / "own.rec", kRoot);

  const ProcessResult result = rec2txtAs(kRoot, {"-q", "-r", "card"}, dir.path());
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.err, "rec2txt: error: 'card/e.rec' skipped: " + refusal(kNobody) + "\n");
  EXPECT_EQ(listDir(dir / "card"),
            (std::vector<std::string>{"a.rec", "a.txt", "e.rec", "own.rec", "own.txt"}));
  EXPECT_EQ(readFile(dir / "card" / "own.txt"), referenceConvert(recorderFile(3, 1)));
}

// A link named on the command line is the user's choice: followed, as cp -H does.
TEST_F(SharedFolderTest, ALinkNamedOnTheCommandLineIsFollowed) {
  writeFile(dir / "a.rec", recorderFile(3, 2));
  plantLink("a.rec", dir / "named.rec", kNobody);
  const ProcessResult result = rec2txtAs(kRoot, {"-q", "named.rec"}, dir.path());
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(readFile(dir / "named.txt"), referenceConvert(recorderFile(3, 2)));
}

// ---------------------------------------------------------------------------
// Folders on the way.

// Another user's link among the folders under --output-dir is not entered:
// the outputs that would go through it fail, naming them.
TEST_F(SharedFolderTest, APlantedFolderLinkUnderTheOutputDirectoryIsNotEntered) {
  fs::create_directories(dir / "card" / "day1");
  writeFile(dir / "card" / "day1" / "a.rec", recorderFile(3));
  fs::create_directory(dir / "out");
  fs::create_directory(dir / "elsewhere");
  plantLink(dir / "elsewhere", dir / "out" / "day1", kNobody);
  const ProcessResult result =
      rec2txtAs(kRoot, {"-q", "-r", "-f", "-d", "out", "card"}, dir.path());
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.err,
            "rec2txt: error: cannot create 'out/day1/a.txt': a folder on the way is a symbolic "
            "link; not followed\n");
  EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
}

// A folder swapped for a link while a run goes on: the files planned in it
// are neither read from nor written to where the link leads. The run is held
// up by a large file first (converted one job at a time, in name order), and
// the swap made while it is seen writing.
TEST_F(SharedFolderTest, AFolderSwappedForALinkDuringARunLeadsNothingOutOfTheTree) {
  for (const bool separateOutput : {false, true}) {
    const std::string shown = separateOutput ? "with -d" : "in place";
    const fs::path tree = dir / (separateOutput ? "tree-d" : "tree");
    const fs::path out = separateOutput ? dir / "out" : tree;
    const fs::path outside = dir / (separateOutput ? "outside-d" : "outside");
    fs::create_directories(tree / "a");
    fs::create_directories(tree / "b");
    fs::create_directories(outside);
    const int fd = ::open((tree / "a" / "big.rec").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, recorder::kHeaderSize + 3'000'000 * recorder::kRecordSize), 0);
    ::close(fd);
    writeFile(tree / "b" / "x.rec", recorderFile(3, 1));
    writeFile(outside / "x.rec", recorderFile(3, 2));

    std::vector<std::string> args = {"-q", "-j", "1", "-f", "-r"};
    if (separateOutput) args.insert(args.end(), {"-d", out.string()});
    args.push_back(tree.string());
    const fs::path errors = dir / "errors.txt";
    fs::create_directories(out / "a");  // watched before the run would make it
    RunningRec2txt run(args, errors);
    ASSERT_TRUE(run.waitUntilWritingIn(out / "a"))
        << shown << ": never seen writing; " << readFile(errors);
    // The folder the next file's output goes to (in place: its own folder).
    const fs::path swapped = out / "b";
    if (separateOutput) {
      plantLink(outside, swapped, kNobody);
    } else {
      fs::rename(swapped, dir / "moved");
      plantLink(outside, swapped, kNobody);
    }
    const int status = run.wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << shown << ": status " << status;
    EXPECT_NE(readFile(errors).find("a folder on the way is a symbolic link; not followed"),
              std::string::npos)
        << shown << ": " << readFile(errors);
    EXPECT_EQ(listDir(outside), std::vector<std::string>{"x.rec"}) << shown;
    if (!separateOutput) fs::remove_all(dir / "moved");
  }
}

// ---------------------------------------------------------------------------
// Permission bits of new outputs.

TEST_F(SharedFolderTest, ANewOutputIsReadableByNoMorePeopleThanItsInput) {
  const std::pair<fs::perms, fs::perms> cases[] = {
      // input, output under umask 022
      {fs::perms(0600), fs::perms(0600)}, {fs::perms(0640), fs::perms(0640)},
      {fs::perms(0400), fs::perms(0600)},  // the owner may replace it again
      {fs::perms(0444), fs::perms(0644)}, {fs::perms(0755), fs::perms(0644)},  // text is no program
      {fs::perms(0666), fs::perms(0644)},  // the umask still applies
  };
  fs::create_directory(dir / "out");
  for (const auto& [input, expected] : cases) {
    const std::string name = "m" + std::to_string(static_cast<int>(input));
    writeFile(dir / (name + ".rec"), recorderFile(3));
    fs::permissions(dir / (name + ".rec"), input);
    for (const std::vector<std::string>& where :
         {std::vector<std::string>{}, {"-d", "out"}, {"-o", name + ".csv", "--format", "csv"}}) {
      std::vector<std::string> args = {"-q"};
      args.insert(args.end(), where.begin(), where.end());
      args.push_back(name + ".rec");
      const ProcessResult result = rec2txtAs(kRoot, args, dir.path());
      ASSERT_EQ(result.exitStatus, 0) << result.err;
    }
    for (const fs::path& output :
         {dir / (name + ".txt"), dir / "out" / (name + ".txt"), dir / (name + ".csv")}) {
      EXPECT_EQ(fs::status(output).permissions(), expected) << output;
    }
  }
}

// ---------------------------------------------------------------------------
// Runs that overlap over one tree (cron jobs that run long) give no false
// errors, and every output ends as one run's whole text.

TEST(OverlappingRunsTest, GiveNoFalseErrorsAndMixNothing) {
  TempDir dir;
  constexpr int kFolders = 6;
  constexpr int kFilesPerFolder = 40;
  std::map<fs::path, std::string> expected;
  for (int f = 0; f < kFolders; ++f) {
    for (int i = 0; i < kFilesPerFolder; ++i) {
      const fs::path name = fs::path("f" + std::to_string(f)) / ("r" + std::to_string(i) + ".rec");
      fs::create_directories(dir / "tree" / name.parent_path());
      const std::string bytes = recorderFile(5, static_cast<std::uint32_t>(f * 100 + i));
      writeFile(dir / "tree" / name, bytes);
      expected[name] = referenceConvert(bytes);
    }
  }
  fs::create_directory(dir / "out");
  const std::vector<std::vector<std::string>> modes = {
      {"-u", "-r", "tree"}, {"-f", "-r", "tree"}, {"-u", "-r", "-d", "out", "tree"}};
  for (const auto& mode : modes) {
    for (int round = 0; round < 3; ++round) {
      // A fresh time on some inputs, so that --update has work in every round.
      for (int f = 0; f < kFolders; f += 2) {
        fs::last_write_time(dir / "tree" / ("f" + std::to_string(f)) / "r0.rec",
                            fs::file_time_type::clock::now());
      }
      std::vector<ProcessResult> results(4);
      std::vector<std::thread> runs;
      for (ProcessResult& result : results) {
        runs.emplace_back([&] {
          std::vector<std::string> args = {"-q", "-j", "2"};
          args.insert(args.end(), mode.begin(), mode.end());
          result = testing_support::runProcess(REC2TXT_PATH, args, dir.path());
        });
      }
      for (std::thread& run : runs) run.join();
      const std::string shown = ::testing::PrintToString(mode) + " round " + std::to_string(round);
      for (const ProcessResult& result : results) {
        EXPECT_EQ(result.exitStatus, 0) << shown << ": " << result.err;
        EXPECT_EQ(result.err, "") << shown;
      }
    }
    const bool separate = std::find(mode.begin(), mode.end(), "-d") != mode.end();
    const fs::path outputs = separate ? dir / "out" : dir / "tree";
    for (const auto& [name, text] : expected) {
      fs::path output = outputs / name;
      output.replace_extension(".txt");
      EXPECT_EQ(readFile(output), text) << output;
    }
  }
}

// ---------------------------------------------------------------------------
// Space: where the least size the text will take cannot be had, the
// conversion fails before it writes, rather than once the disk is full.

class SmallFileSystem {
 public:
  SmallFileSystem(const fs::path& at, const char* size) : at_(at) {
    fs::create_directory(at_);
    mounted_ =
        ::mount("tmpfs", at_.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) == 0;
  }
  ~SmallFileSystem() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }

 private:
  fs::path at_;
  bool mounted_ = false;
};

TEST(SpaceTest, AnOutputThatCannotFitFailsBeforeItIsWritten) {
  TempDir dir;
  const SmallFileSystem small(dir / "small", "4m");
  if (!small.mounted()) GTEST_SKIP() << "mounting a small tmpfs needs CAP_SYS_ADMIN";
  // 60,000 records make over 6 MB of text, four blocks of the converter.
  writeFile(dir / "A.REC", recorderFile(60'000));
  const fs::path output = dir / "small" / "A.txt";
  std::uint64_t blocksWritten = 0;
  try {
    files::OutputFile out = files::OutputFile::replacing(output);
    convert::convertFile(dir / "A.REC", out, formats::textFormat(),
                         [&](std::uint64_t, std::uint64_t) { ++blocksWritten; });
    ADD_FAILURE() << "converted onto a file system too small for it";
  } catch (const files::FileError& error) {
    EXPECT_EQ(error.code(), std::errc::no_space_on_device) << error.what();
  }
  EXPECT_EQ(blocksWritten, 0u);
  EXPECT_TRUE(fs::is_empty(dir / "small"));

  const ProcessResult result =
      testing_support::runProcess(REC2TXT_PATH, {"-q", "-d", "small", "A.REC"}, dir.path());
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.err, "rec2txt: error: cannot write 'small/A.txt': No space left on device\n");
  EXPECT_TRUE(fs::is_empty(dir / "small"));
}

}  // namespace
}  // namespace faults
