// Recorder files that are not what they should be, through the core and
// through rec2txt: each gives a clear error naming the file and the reason,
// or converts exactly what was there, and leaves no file or descriptor behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "convert/converter.h"
#include "recorder/layout.h"
#include "recorder/record_encoder.h"
#include "tests/faults/expect_clean_failure.h"
#include "tests/faults/fault_support.h"
#include "tests/faults/waiting.h"
#include "tests/support/reference_converter.h"
#include "tests/support/test_support.h"

namespace faults {
namespace {

using recorder::encoding::recorderFile;
using testing_support::readFile;
using testing_support::referenceConvert;
using testing_support::TempDir;
using testing_support::writeFile;

constexpr std::chrono::seconds kDeadline{10};

struct BadInput {
  const char* name;
  std::function<fs::path(const fs::path& dir)> make;  // makes the input; returns its path
  const char* reason;
};

const BadInput kBadInputs[] = {
    {"Missing", [](const fs::path& dir) { return dir / "missing.rec"; },
     "No such file or directory"},
    {"Directory",
     [](const fs::path& dir) {
       fs::create_directory(dir / "folder.rec");
       return dir / "folder.rec";
     },
     "not a regular file (a directory)"},
    // Opening a FIFO for reading waits for a writer unless told not to.
    {"FifoWithoutWriter",
     [](const fs::path& dir) {
       ::mkfifo((dir / "pipe.rec").c_str(), 0644);
       return dir / "pipe.rec";
     },
     "not a regular file (a FIFO)"},
    // Endless and empty devices: neither has a size that counts records.
    {"DevZero", [](const fs::path&) { return fs::path("/dev/zero"); },
     "not a regular file (a device)"},
    {"DevNull", [](const fs::path&) { return fs::path("/dev/null"); },
     "not a regular file (a device)"},
    {"SymbolicLinkLoop",
     [](const fs::path& dir) {
       fs::create_symlink("loop.rec", dir / "loop.rec");
       return dir / "loop.rec";
     },
     "Too many levels of symbolic links"},
    {"PathThroughAFile",
     [](const fs::path& dir) {
       writeFile(dir / "plain", recorderFile(1));
       return dir / "plain" / "a.rec";
     },
     "Not a directory"},
    {"NameTooLong", [](const fs::path& dir) { return dir / std::string(256, 'n'); },
     "File name too long"},
};

void PrintTo(const BadInput& bad, std::ostream* out) { *out << bad.name; }

class BadInputTest : public ::testing::TestWithParam<std::tuple<BadInput, Via>> {
 protected:
  TempDir dir;
  fs::path output = dir / "CONVFILE.TXT";
};

TEST_P(BadInputTest, FailsCleanlyAndTouchesNothing) {
  const auto& [bad, via] = GetParam();
  const fs::path input = bad.make(dir.path());
  writeFile(output, kEarlierText);
  const auto before = snapshot(dir.path());

  // In a child with a deadline, so that an input waited on forever fails the test.
  const Outcome outcome = inChild([&] { return convert(via, input, output); }, kDeadline);
  expectCleanFailure(via, outcome, input, bad.reason);
  EXPECT_EQ(snapshot(dir.path()), before) << "no partial or temporary file, the earlier one kept";
}

INSTANTIATE_TEST_SUITE_P(Faults, BadInputTest,
                         testing::Combine(testing::ValuesIn(kBadInputs),
                                          testing::Values(Via::Core, Via::Rec2txt)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  testing::PrintToString(std::get<1>(info.param));
                         });

class InputFaultTest : public ::testing::TestWithParam<Via> {
 protected:
  TempDir dir;
  fs::path input = dir / "A.REC";
  fs::path output = dir / "CONVFILE.TXT";
};

// Root reads whatever the permission bits say, so the attempt is made by an
// unprivileged child.
TEST_P(InputFaultTest, UnreadableInput) {
  writeFile(input, recorderFile(3));
  ::chmod(input.c_str(), 0);
  writeFile(output, kEarlierText);
  ::chmod(output.c_str(), 0666);      // only the input is out of the unprivileged child's reach
  ::chmod(dir.path().c_str(), 0777);  // the unprivileged child may create its temporary file
  const auto before = snapshot(dir.path());

  const Outcome outcome = inUnprivilegedChild([&] { return convert(GetParam(), input, output); });
  if (outcome.status == kCannotGiveUpRoot) GTEST_SKIP() << outcome.message;
  expectCleanFailure(GetParam(), outcome, input, "Permission denied");
  EXPECT_EQ(snapshot(dir.path()), before);
}

// Every length from the whole file down to nothing, the header cut short
// included: each converts to exactly what its bytes say, one line for the
// header and one per whole record, every line ended by CR LF.
TEST_P(InputFaultTest, TruncationSweep) {
  const std::string whole = recorderFile(5, 1, recorder::kRecordSize - 1);
  for (std::size_t length = whole.size() + 1; length-- > 0;) {
    const std::string bytes = whole.substr(0, length);
    writeFile(input, bytes);
    const Outcome outcome = convert(GetParam(), input, output);
    ASSERT_EQ(outcome.status, 0) << "length " << length << ": " << outcome;
    ASSERT_EQ(outcome.leaked, "");

    const std::string text = readFile(output);
    ASSERT_EQ(text, referenceConvert(bytes)) << "length " << length;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1 + recorder::RecordCount(length));
    EXPECT_EQ(std::count(text.begin(), text.end(), '\r'), 1 + recorder::RecordCount(length));
    EXPECT_EQ(text.find("\r\n", text.size() - 2), text.size() - 2) << "ends with CR LF";
    ASSERT_EQ(testing_support::listDir(dir.path()),
              (std::vector<std::string>{"A.REC", "CONVFILE.TXT"}));
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, InputFaultTest, testing::Values(Via::Core, Via::Rec2txt),
                         testing::PrintToStringParamName());

// Without -o each output goes beside its input. An input that cannot be
// opened is reported as itself, not as an output that cannot be made.
TEST(Rec2txtInputTest, AnInputThatCannotBeOpenedIsNamedForItself) {
  TempDir dir;
  writeFile(dir / "plain", "not a folder");
  const std::pair<fs::path, const char*> cases[] = {
      {dir / "gone" / "a.rec", "No such file or directory"},
      {dir / "plain" / "a.rec", "Not a directory"},
  };
  for (const auto& [input, reason] : cases) {
    const auto before = snapshot(dir.path());
    expectCleanFailure(Via::Rec2txt, runRec2txt({"-q", input.string()}), input, reason);
    EXPECT_EQ(snapshot(dir.path()), before);
  }
}

// With -r -d the outputs go into a copy of the input's folders; a recorder
// file found there that cannot be read gets no output and no folder.
TEST(Rec2txtInputTest, AnUnreadableFileFoundInAFolderGetsNoFolderMade) {
  TempDir dir;
  fs::create_directories(dir / "in" / "sub");
  const fs::path locked = dir / "in" / "sub" / "locked.rec";
  writeFile(locked, recorderFile(2));
  ::chmod(locked.c_str(), 0);
  fs::create_directory(dir / "out");
  ::chmod((dir / "out").c_str(), 0777);
  const auto before = snapshot(dir.path());

  const Outcome outcome = inUnprivilegedChild([&] {
    return runRec2txt({"-q", "-r", "-d", (dir / "out").string(), (dir / "in").string()});
  });
  if (outcome.status == kCannotGiveUpRoot) GTEST_SKIP() << outcome.message;
  expectCleanFailure(Via::Rec2txt, outcome, locked, "Permission denied");
  EXPECT_EQ(snapshot(dir.path()), before);
}

// Files that change under the converter. The progress callback runs after
// each block of records, while the file is open and partly read: the moment
// another program could change it.
class ChangingInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(dir / "in");
    fs::create_directory(dir / "out");
    writeFile(input, original);
    writeFile(output, kEarlierText);
  }

  // Converts through the core, calling change once, after the first block.
  Outcome convertChangingAfterFirstBlock(const std::function<void()>& change) {
    bool changed = false;
    return convert(Via::Core, input, output, [&](std::uint64_t, std::uint64_t) {
      if (!std::exchange(changed, true)) change();
    });
  }

  TempDir dir;
  fs::path input = dir / "in" / "A.REC";
  fs::path output = dir / "out" / "CONVFILE.TXT";
  // Long enough that blocks remain to be read when the first one is written:
  // the converting threads read a few blocks ahead of the writing.
  const std::string original = recorderFile(16 * convert::kRecordsPerBlock + 7);
};

TEST_F(ChangingInputTest, ShrinkingFileIsAnErrorAndWritesNothing) {
  const std::uint64_t block = convert::kRecordsPerBlock * recorder::kRecordSize;
  // Shorter than what was read, than the header, and ending inside the next block.
  for (const std::uint64_t size :
       {std::uint64_t{0}, std::uint64_t{5}, recorder::kHeaderSize + block / 2,
        recorder::kHeaderSize + block + block / 2}) {
    writeFile(input, original);
    const auto before = snapshot(dir / "out");
    const Outcome outcome = convertChangingAfterFirstBlock([&] { fs::resize_file(input, size); });
    expectCleanFailure(Via::Core, outcome, input, "became shorter");
    EXPECT_EQ(snapshot(dir / "out"), before) << "shrunk to " << size;
  }
}

// A file changed while it is read would give records mixing old and new
// bytes: any change of its size or modification time, or of its change time
// while it keeps its names, is an error, and nothing is written. File times
// advance in ticks of a few milliseconds, and a change within the tick of the
// file's last one cannot be seen in them: a rewrite's modification time is
// set a second on, as a later tick would have stamped it, and the change time
// (which only the kernel sets) is waited for to move on.
TEST_F(ChangingInputTest, ChangedWhileReadIsAnErrorAndWritesNothing) {
  const std::uint64_t laterRecord =
      recorder::kHeaderSize + 2 * convert::kRecordsPerBlock * recorder::kRecordSize;
  const auto rewriteInPlace = [&] {
    std::fstream file(input, std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(static_cast<std::streamoff>(laterRecord));
    file << recorderFile(1, 99).substr(recorder::kHeaderSize);  // same size, other bytes
  };
  const std::vector<std::pair<const char*, std::function<void()>>> changes = {
      {"rewritten in place, keeping its size",
       [&] {
         const fs::file_time_type modified = fs::last_write_time(input);
         rewriteInPlace();
         fs::last_write_time(input, modified + std::chrono::seconds(1));
       }},
      {"grows",
       [&] {
         std::ofstream(input, std::ios::binary | std::ios::app)
             << recorderFile(2 * convert::kRecordsPerBlock);
       }},
      {"rewritten with its modification time set back",
       [&] {
         struct stat before {};
         ::stat(input.c_str(), &before);
         awaitFileClockPast(before.st_ctim);
         rewriteInPlace();
         const timespec times[2] = {before.st_atim, before.st_mtim};
         ::utimensat(AT_FDCWD, input.c_str(), times, 0);
       }},
  };
  for (const auto& [what, change] : changes) {
    writeFile(input, original);
    const auto before = snapshot(dir / "out");
    const Outcome outcome = convertChangingAfterFirstBlock(change);
    expectCleanFailure(Via::Core, outcome, input, "changed while it was read");
    EXPECT_EQ(snapshot(dir / "out"), before) << "the file " << what;
  }
}

// What was there when the file was opened is converted, whatever happens to
// its name afterwards: the open file keeps its bytes.
TEST_F(ChangingInputTest, ChangesOfItsNameDoNotReachTheOutput) {
  const std::vector<std::pair<const char*, std::function<void()>>> changes = {
      {"is removed", [&] { fs::remove(input); }},
      {"is replaced",
       [&] {
         writeFile(dir / "in" / "other.rec", recorderFile(2));
         fs::rename(dir / "in" / "other.rec", input);
       }},
  };
  for (const auto& [what, change] : changes) {
    writeFile(input, original);
    const Outcome outcome = convertChangingAfterFirstBlock(change);
    EXPECT_EQ(outcome.status, 0) << what << ": " << outcome;
    EXPECT_EQ(outcome.leaked, "");
    EXPECT_EQ(readFile(output), referenceConvert(original)) << "the file " << what;
    EXPECT_EQ(testing_support::listDir(dir / "out"), std::vector<std::string>{"CONVFILE.TXT"});
  }
}

}  // namespace
}  // namespace faults
