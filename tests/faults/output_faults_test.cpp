// Outputs that cannot be written, through the core and through rec2txt: each
// gives a clear error naming the file and the reason, leaves no partial or
// temporary file, keeps an earlier file of that name as it was, and leaves
// no descriptor open. The tests run as root in CI, so every fault is made in
// a way that stops root too.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "convert/converter.h"
#include "files/file_io.h"
#include "formats/text_format.h"
#include "recorder/layout.h"
#include "recorder/record_encoder.h"
#include "tests/faults/close_failure.h"
#include "tests/faults/expect_clean_failure.h"
#include "tests/faults/fault_support.h"
#include "tests/support/reference_converter.h"
#include "tests/support/test_support.h"

namespace faults {
namespace {

using recorder::encoding::recorderFile;
using testing_support::readFile;
using testing_support::referenceConvert;
using testing_support::TempDir;
using testing_support::writeFile;

struct BadOutput {
  const char* name;
  std::function<fs::path(const fs::path& dir)> make;  // makes the fault; returns the output path
  const char* reason;
};

const BadOutput kBadOutputs[] = {
    // A folder that cannot be written even by root: it is a regular file.
    {"FolderIsARegularFile",
     [](const fs::path& dir) {
       writeFile(dir / "plain", "not a folder");
       return dir / "plain" / "CONVFILE.TXT";
     },
     "Not a directory"},
    {"FolderMissing", [](const fs::path& dir) { return dir / "gone" / "CONVFILE.TXT"; },
     "No such file or directory"},
    {"OutputIsADirectory",
     [](const fs::path& dir) {
       fs::create_directory(dir / "taken.txt");
       writeFile(dir / "taken.txt" / "inside", "kept");
       return dir / "taken.txt";
     },
     "is a directory"},
    {"NameTooLong", [](const fs::path& dir) { return dir / std::string(256, 'n'); },
     "File name too long"},
};

void PrintTo(const BadOutput& bad, std::ostream* out) { *out << bad.name; }

class BadOutputTest : public ::testing::TestWithParam<std::tuple<BadOutput, Via>> {
 protected:
  TempDir dir;
  fs::path input = dir / "A.REC";
};

TEST_P(BadOutputTest, FailsCleanlyAndTouchesNothing) {
  const auto& [bad, via] = GetParam();
  writeFile(input, recorderFile(3));
  writeFile(dir / "CONVFILE.TXT", kEarlierText);
  const fs::path output = bad.make(dir.path());
  const auto before = snapshot(dir.path());

  expectCleanFailure(via, convert(via, input, output), output, bad.reason);
  EXPECT_EQ(snapshot(dir.path()), before);
}

INSTANTIATE_TEST_SUITE_P(Faults, BadOutputTest,
                         testing::Combine(testing::ValuesIn(kBadOutputs),
                                          testing::Values(Via::Core, Via::Rec2txt)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  testing::PrintToString(std::get<1>(info.param));
                         });

class OutputFaultTest : public ::testing::TestWithParam<Via> {
 protected:
  void SetUp() override {
    writeFile(input, recorderFile(200));  // about 21 kB of text
    writeFile(output, kEarlierText);
  }

  TempDir dir;
  fs::path input = dir / "A.REC";
  fs::path output = dir / "CONVFILE.TXT";
};

// Root ignores permission bits, so the attempt is made by an unprivileged child.
TEST_P(OutputFaultTest, FolderNotWritable) {
  ::chmod(dir.path().c_str(), 0555);
  const auto before = snapshot(dir.path());
  const Outcome outcome = inUnprivilegedChild([&] { return convert(GetParam(), input, output); });
  if (outcome.status == kCannotGiveUpRoot) GTEST_SKIP() << outcome.message;
  expectCleanFailure(GetParam(), outcome, output, "Permission denied");
  EXPECT_EQ(snapshot(dir.path()), before);
}

// A full disk, made with a file-size limit that binds root too: writes past it
// fail with EFBIG once SIGXFSZ no longer ends the process.
TEST_P(OutputFaultTest, DiskFullHalfwayThrough) {
  const auto before = snapshot(dir.path());
  const Outcome outcome = inChild([&] {
    const rlimit limit{8192, 8192};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::signal(SIGXFSZ, SIG_IGN);
    return convert(GetParam(), input, output);
  });
  expectCleanFailure(GetParam(), outcome, output, "File too large");
  EXPECT_EQ(snapshot(dir.path()), before);
}

// The last chance a file system has to report that the data did not reach
// the disk: the converter must not rename such a file into place.
TEST_P(OutputFaultTest, IoErrorOnClose) {
  const auto before = snapshot(dir.path());
  Outcome outcome;
  {
    CloseFailsUnder closeFails(dir.path());
    outcome = convert(GetParam(), input, output);
    EXPECT_GE(closeFails.failures(), 1) << "the fault was not injected";
  }
  expectCleanFailure(GetParam(), outcome, output, "Input/output error");
  EXPECT_EQ(snapshot(dir.path()), before);
}

// A name of NAME_MAX bytes is a valid name and must be writable, although
// the temporary file beside it cannot carry the whole name in its own.
TEST_P(OutputFaultTest, LongestValidNameIsWritten) {
  const fs::path longest = dir / std::string(NAME_MAX, 'n');
  const Outcome outcome = convert(GetParam(), input, longest);
  ASSERT_EQ(outcome.status, 0) << outcome;
  EXPECT_EQ(outcome.leaked, "");
  EXPECT_EQ(readFile(longest), referenceConvert(recorderFile(200)));
  EXPECT_EQ(testing_support::listDir(dir.path()).size(), 3u) << "no temporary file left";
}

INSTANTIATE_TEST_SUITE_P(Faults, OutputFaultTest, testing::Values(Via::Core, Via::Rec2txt),
                         testing::PrintToStringParamName());

// The folder vanishes (a USB stick pulled out, another program cleaning up)
// while the text is being written into it.
TEST(OutputFolderTest, RemovedDuringConversion) {
  TempDir dir;
  fs::create_directory(dir / "out");
  const fs::path input = dir / "A.REC";
  const fs::path output = dir / "out" / "CONVFILE.TXT";
  writeFile(input, recorderFile(2 * convert::kRecordsPerBlock));
  const Outcome outcome = convert(
      Via::Core, input, output, [&](std::uint64_t, std::uint64_t) { fs::remove_all(dir / "out"); });
  expectCleanFailure(Via::Core, outcome, output, "No such file or directory");
  EXPECT_EQ(testing_support::listDir(dir.path()), std::vector<std::string>{"A.REC"});
}

// Restores a standard descriptor when it goes.
class RedirectedDescriptor {
 public:
  RedirectedDescriptor(int fd, const char* path) : fd_(fd), saved_(::dup(fd)) {
    std::cout.flush();
    std::fflush(nullptr);
    const int replacement = ::open(path, O_WRONLY | O_CLOEXEC);
    ::dup2(replacement, fd_);
    ::close(replacement);
  }
  ~RedirectedDescriptor() {
    ::dup2(saved_, fd_);
    ::close(saved_);
  }
  RedirectedDescriptor(const RedirectedDescriptor&) = delete;
  RedirectedDescriptor& operator=(const RedirectedDescriptor&) = delete;

 private:
  int fd_;
  int saved_;
};

// /dev/full fails every write with ENOSPC: a real full disk behind "-o -".
TEST(StandardOutputTest, FullDiskIsReportedNotIgnored) {
  TempDir dir;
  const fs::path input = dir / "A.REC";
  writeFile(input, recorderFile(3));
  const auto before = snapshot(dir.path());
  Outcome fromRec2txt;
  std::string fromCore;
  {
    RedirectedDescriptor full(STDOUT_FILENO, "/dev/full");
    fromRec2txt = runRec2txt({"-o", "-", input.string()});
    try {
      files::OutputFile out = files::OutputFile::standardOutput();
      convert::convertFile(input, out, formats::textFormat());
    } catch (const files::FileError& error) {
      fromCore = error.what();
    }
  }
  EXPECT_EQ(fromRec2txt.status, 1) << fromRec2txt;
  EXPECT_EQ(fromRec2txt.message,
            "rec2txt: error: cannot write 'standard output': No space left on device\n");
  EXPECT_EQ(fromRec2txt.leaked, "");
  EXPECT_EQ(fromCore, "cannot write 'standard output': No space left on device");
  EXPECT_EQ(snapshot(dir.path()), before);
}

}  // namespace
}  // namespace faults
