// Replacing a file loses nothing, in every way a user, an attacker or a
// crash can provoke: what is not a regular file is never replaced, what the
// old file carried is kept, nothing is replaced without --force even when it
// appears late, a signal or an error that is not a file's leaves no file
// behind, and temporary files left by a killed writer are swept safely.
// The tests run as root in CI; cases that need root or a file system feature
// the test folder lacks are skipped and say why.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "convert/converter.h"
#include "files/file_io.h"
#include "files/temporary_names.h"
#include "formats/csv_format.h"
#include "formats/text_format.h"
#include "recorder/layout.h"
#include "recorder/record_encoder.h"
#include "tests/faults/expect_clean_failure.h"
#include "tests/faults/fault_support.h"
#include "tests/faults/running_rec2txt.h"
#include "tests/support/process.h"
#include "tests/support/reference_converter.h"
#include "tests/support/test_support.h"

namespace faults {
namespace {

using recorder::encoding::recorderFile;
using testing_support::listDir;
using testing_support::readFile;
using testing_support::referenceConvert;
using testing_support::TempDir;
using testing_support::writeFile;

constexpr uid_t kOtherUser = 1234;
constexpr gid_t kOtherGroup = 2345;

struct stat statOf(const fs::path& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) ADD_FAILURE() << "cannot stat " << path;
  return status;
}

// ---------------------------------------------------------------------------
// What is not a regular file is refused, also with --force, and stays.

struct Unreplaceable {
  const char* name;
  // Makes it at the output path; returns why the case cannot run here, or "".
  std::function<std::string(const fs::path& output)> make;
  const char* reason;
};

// A descriptor open on a FIFO, for /proc/self/fd links; opened read-write so
// that opening does not wait for a writer.
int openFifo(const fs::path& fifo) {
  ::mkfifo(fifo.c_str(), 0644);
  return ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
}

const Unreplaceable kUnreplaceable[] = {
    {"Fifo",
     [](const fs::path& out) {
       ::mkfifo(out.c_str(), 0644);
       return std::string();
     },
     "not a regular file (a FIFO)"},
    {"Socket",
     [](const fs::path& out) {
       const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
       sockaddr_un address{};
       address.sun_family = AF_UNIX;
       std::strncpy(address.sun_path, out.c_str(), sizeof address.sun_path - 1);
       const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
       ::close(fd);
       return bound ? std::string() : std::string("the socket's path is too long here");
     },
     "not a regular file (a socket)"},
    {"CharacterDevice",
     [](const fs::path& out) {
       // The same device as /dev/null: harmless if the test itself went wrong.
       return ::mknod(out.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0
                  ? std::string()
                  : std::string("mknod needs root: ") + std::strerror(errno);
     },
     "not a regular file (a device)"},
    // A link to a device beside it, not to /dev/null itself: were the device
    // check ever lost, running as root would replace the machine's /dev/null.
    {"LinkToADevice",
     [](const fs::path& out) {
       const fs::path device = out.parent_path() / "null-device";
       if (::mknod(device.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0) {
         return std::string("mknod needs root: ") + std::strerror(errno);
       }
       fs::create_symlink(device.filename(), out);
       return std::string();
     },
     "not a regular file (a device)"},
    // What `-o /proc/self/fd/1` is when standard output is a pipe.
    {"LinkToAnOpenFifo",
     [](const fs::path& out) {
       static int fd = -1;  // stays open for the test program's life
       if (fd < 0)
         fd = openFifo(fs::temp_directory_path() / ("fifo-" + std::to_string(::getpid())));
       fs::create_symlink("/proc/self/fd/" + std::to_string(fd), out);
       return std::string();
     },
     "not a regular file (a FIFO)"},
    // A link whose text names no path to its file: /proc/self/fd of a file
    // already removed.
    {"LinkToARemovedFile",
     [](const fs::path& out) {
       static int fd = -1;
       if (fd < 0) {
         const fs::path gone = fs::temp_directory_path() / ("gone-" + std::to_string(::getpid()));
         fd = ::open(gone.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
         ::unlink(gone.c_str());
       }
       fs::create_symlink("/proc/self/fd/" + std::to_string(fd), out);
       return std::string();
     },
     "a symbolic link to a missing file"},
};

void PrintTo(const Unreplaceable& u, std::ostream* out) { *out << u.name; }

class UnreplaceableOutputTest : public ::testing::TestWithParam<std::tuple<Unreplaceable, Via>> {};

TEST_P(UnreplaceableOutputTest, IsRefusedEvenWithForceAndStays) {
  const auto& [unreplaceable, via] = GetParam();
  TempDir dir;
  const fs::path input = dir / "A.REC";
  const fs::path output = dir / "taken.txt";
  writeFile(input, recorderFile(3));
  if (const std::string why = unreplaceable.make(output); !why.empty()) GTEST_SKIP() << why;
  const auto before = snapshot(dir.path());

  expectCleanFailure(via, convert(via, input, output), output, unreplaceable.reason);
  EXPECT_EQ(snapshot(dir.path()), before);
  if (via == Via::Rec2txt) {
    // Without --force the same reason, and no advice to use --force, which
    // would change nothing.
    const Outcome kept = runRec2txt({"-q", "-o", output.string(), input.string()});
    EXPECT_EQ(kept.status, 1);
    EXPECT_NE(kept.message.find(unreplaceable.reason), std::string::npos) << kept.message;
    EXPECT_EQ(kept.message.find("--force"), std::string::npos) << kept.message;
    EXPECT_EQ(snapshot(dir.path()), before);
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, UnreplaceableOutputTest,
                         testing::Combine(testing::ValuesIn(kUnreplaceable),
                                          testing::Values(Via::Core, Via::Rec2txt)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  testing::PrintToString(std::get<1>(info.param));
                         });

// ---------------------------------------------------------------------------
// What the replaced file carried is kept.

class ReplacingTest : public ::testing::TestWithParam<Via> {
 protected:
  void SetUp() override { writeFile(input, recorderFile(5)); }

  void convertOver(const fs::path& output) {
    const Outcome outcome = convert(GetParam(), input, output);
    ASSERT_EQ(outcome.status, 0) << outcome;
    EXPECT_EQ(outcome.leaked, "");
  }

  TempDir dir;
  fs::path input = dir / "A.REC";
  const std::string converted = referenceConvert(recorderFile(5));
};

struct Ownership {
  const char* name;
  uid_t owner;
  gid_t group;
  mode_t mode;
};

// Root can give the file any owner back, so every bit is kept with it: a
// set-user-ID file of another user stays that user's, never root's.
TEST_P(ReplacingTest, KeepsOwnerGroupAndModeWherePermitted) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving files to another user needs root";
  const Ownership cases[] = {
      {"another user's private file", kOtherUser, kOtherGroup, 0640},
      {"another user's set-user-ID and set-group-ID program", kOtherUser, kOtherGroup, 06755},
      {"a group-shared file with the sticky bit", 0, kOtherGroup, 01664},
  };
  for (const Ownership& c : cases) {
    const fs::path output = dir / "out.txt";
    writeFile(output, kEarlierText);
    ASSERT_EQ(::chown(output.c_str(), c.owner, c.group), 0);
    ASSERT_EQ(::chmod(output.c_str(), c.mode), 0);
    convertOver(output);
    const struct stat after = statOf(output);
    EXPECT_EQ(after.st_uid, c.owner) << c.name;
    EXPECT_EQ(after.st_gid, c.group) << c.name;
    EXPECT_EQ(after.st_mode & 07777, c.mode) << c.name;
    EXPECT_EQ(readFile(output), converted) << c.name;
  }
}

// A user who may replace another user's file (a folder and file writable by
// all) cannot give it back: the new file is the user's own, and the
// set-user-ID and set-group-ID bits are cleared rather than granted to it.
TEST_P(ReplacingTest, ClearsSetIdBitsWhenTheOwnerCannotBeKept) {
  if (::geteuid() != 0) GTEST_SKIP() << "a file of another user needs root to make";
  ::chmod(dir.path().c_str(), 0777);
  ::chmod(input.c_str(), 0644);
  const fs::path output = dir / "out.txt";
  writeFile(output, kEarlierText);
  ASSERT_EQ(::chown(output.c_str(), kOtherUser, kOtherGroup), 0);
  ASSERT_EQ(::chmod(output.c_str(), 06777), 0);
  const Outcome outcome = inUnprivilegedChild([&] { return convert(GetParam(), input, output); });
  if (outcome.status == kCannotGiveUpRoot) GTEST_SKIP() << outcome.message;
  ASSERT_EQ(outcome.status, 0) << outcome;
  const struct stat after = statOf(output);
  EXPECT_NE(after.st_uid, kOtherUser);
  EXPECT_EQ(after.st_mode & 07777, 0777u) << std::oct << (after.st_mode & 07777);
  EXPECT_EQ(readFile(output), converted);
}

std::optional<std::string> xattrOf(const fs::path& path, const char* name) {
  char value[256];
  const ssize_t size = ::getxattr(path.c_str(), name, value, sizeof value);
  if (size < 0) return std::nullopt;
  return std::string(value, static_cast<std::size_t>(size));
}

// An access ACL as the kernel stores it: owner rw-, user 1234 r--, group r--,
// mask r--, others ---.
std::string accessAcl() {
  std::string acl;
  const auto add = [&](std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) acl.push_back(static_cast<char>(value >> (8 * i)));
  };
  add(2, 4);  // version
  const std::uint32_t none = 0xffffffffu;
  const std::uint32_t entries[][3] = {
      {0x01, 6, none}, {0x02, 4, kOtherUser}, {0x04, 4, none}, {0x10, 4, none}, {0x20, 0, none}};
  for (const auto& entry : entries) {
    add(entry[0], 2);
    add(entry[1], 2);
    add(entry[2], 4);
  }
  return acl;
}

TEST_P(ReplacingTest, KeepsUserExtendedAttributesAndTheAcl) {
  const fs::path output = dir / "out.txt";
  writeFile(output, kEarlierText);
  const std::string acl = accessAcl();
  if (::setxattr(output.c_str(), "user.origin", "recorder 7", 10, 0) != 0 ||
      ::setxattr(output.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0) {
    GTEST_SKIP() << "the test folder's file system takes no user attributes or ACLs: "
                 << std::strerror(errno);
  }
  const mode_t mode = statOf(output).st_mode & 07777;
  convertOver(output);
  EXPECT_EQ(xattrOf(output, "user.origin"), "recorder 7");
  EXPECT_EQ(xattrOf(output, "system.posix_acl_access"), acl);
  EXPECT_EQ(statOf(output).st_mode & 07777, mode);
  EXPECT_EQ(readFile(output), converted);
}

// A link of the user's own at the output is followed: its target gets the
// text, the link stays. Another name of the old file (a hard link) keeps the
// old bytes: only the name written is replaced.
TEST_P(ReplacingTest, FollowsLinksAndKeepsOtherNames) {
  fs::create_directory(dir / "data");
  struct Case {
    const char* name;
    std::function<fs::path()> make;  // returns the output path
    std::vector<std::pair<fs::path, std::string>> expected;
  };
  const Case cases[] = {
      {"a link to a file in another folder",
       [&] {
         writeFile(dir / "data" / "day1.txt", kEarlierText);
         fs::create_symlink("data/day1.txt", dir / "current.txt");
         return dir / "current.txt";
       },
       {{dir / "data" / "day1.txt", converted}}},
      {"a chain of two links",
       [&] {
         writeFile(dir / "data" / "day2.txt", kEarlierText);
         fs::create_symlink(dir / "data" / "day2.txt", dir / "data" / "latest.txt");
         fs::create_symlink("data/latest.txt", dir / "chain.txt");
         return dir / "chain.txt";
       },
       {{dir / "data" / "day2.txt", converted}}},
      {"a file with a second name",
       [&] {
         writeFile(dir / "linked.txt", kEarlierText);
         fs::create_hard_link(dir / "linked.txt", dir / "data" / "other-name.txt");
         return dir / "linked.txt";
       },
       {{dir / "linked.txt", converted}, {dir / "data" / "other-name.txt", kEarlierText}}},
  };
  for (const Case& c : cases) {
    const fs::path output = c.make();
    const bool isLink = fs::is_symlink(fs::symlink_status(output));
    const fs::path linkText = isLink ? fs::read_symlink(output) : fs::path();
    convertOver(output);
    if (isLink) {
      ASSERT_TRUE(fs::is_symlink(fs::symlink_status(output)))
          << c.name << ": the link was replaced";
      EXPECT_EQ(fs::read_symlink(output), linkText) << c.name;
    }
    for (const auto& [path, bytes] : c.expected) EXPECT_EQ(readFile(path), bytes) << c.name;
  }
  for (const std::string& name : listDir(dir / "data")) {
    EXPECT_FALSE(name.ends_with(".tmp")) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, ReplacingTest, testing::Values(Via::Core, Via::Rec2txt),
                         testing::PrintToStringParamName());

// ---------------------------------------------------------------------------
// Without --force nothing is replaced: not a dangling link, and not a file
// that appears while the output is written.

// A reserved output holds back the bytes past its last 64 KiB boundary
// until the next write or the commit: whatever the sizes of the writes, the
// file holds exactly what was written, in order.
TEST(ReservingTest, WritesOfAnySizeArriveWhole) {
  TempDir dir;
  const std::vector<std::vector<std::size_t>> writeSizes = {
      {3}, {65536}, {65535, 1}, {65537, 65535}, {1, 200000, 7, 131072, 65536 * 3 + 5}, {0, 5, 0}};
  for (const auto& sizes : writeSizes) {
    const fs::path output = dir / "aligned.txt";
    std::string expected;
    files::OutputFile out = files::OutputFile::replacing(output);
    out.reserve(100);
    for (const std::size_t size : sizes) {
      std::string chunk(size, '\0');
      for (char& c : chunk)
        c = static_cast<char>('a' + expected.size() % 23 + (&c - chunk.data()) % 3);
      out.write(chunk.data(), chunk.size());
      expected += chunk;
    }
    out.commit();
    EXPECT_EQ(readFile(output), expected) << testing::PrintToString(sizes);
  }
}

// Space reserved up front and not written is not left in the file, whether
// the file is new or replaces one; on standard output nothing is reserved.
TEST(ReservingTest, SpaceNotWrittenIsGivenBack) {
  TempDir dir;
  for (const bool replaces : {false, true}) {
    const fs::path output = dir / "reserved.txt";
    if (replaces) writeFile(output, kEarlierText);
    files::OutputFile out = files::OutputFile::replacing(output);
    out.reserve(4 << 20);
    out.write("abc", 3);
    out.commit();
    EXPECT_EQ(readFile(output), "abc") << "replaces " << replaces;
    struct stat st {};
    ASSERT_EQ(::stat(output.c_str(), &st), 0);
    EXPECT_LT(st.st_blocks * 512, 1 << 20) << "replaces " << replaces;
  }
}

// A link to nothing is never followed to create its target, with or without
// --force: it would put a file wherever the link's maker chose.
TEST(KeepingTest, ADanglingLinkIsRefusedWithOrWithoutForce) {
  TempDir dir;
  writeFile(dir / "A.REC", recorderFile(3));
  fs::create_directory(dir / "elsewhere");
  fs::create_symlink("elsewhere/A.txt", dir / "A.txt");
  const auto before = snapshot(dir.path());
  for (const char* force : {"-q", "-f"}) {
    const Outcome outcome = runRec2txt({"-q", force, (dir / "A.REC").string()});
    EXPECT_EQ(outcome.status, 1) << outcome;
    EXPECT_NE(outcome.message.find("a symbolic link to a missing file; not followed"),
              std::string::npos)
        << outcome;
    EXPECT_EQ(snapshot(dir.path()), before) << force;
  }
}

TEST(KeepingTest, AFileThatAppearsMeanwhileIsNotReplaced) {
  TempDir dir;
  const fs::path input = dir / "A.REC";
  const fs::path output = dir / "A.txt";
  writeFile(input, recorderFile(2 * convert::kRecordsPerBlock));
  const std::vector<std::pair<const char*, std::function<void()>>> arrivals = {
      {"a file", [&] { writeFile(output, kEarlierText); }},
      {"a link to nothing", [&] { fs::create_symlink("nothing.txt", output); }},
  };
  for (const auto& [what, arrive] : arrivals) {
    fs::remove(output);
    std::string error;
    try {
      files::OutputOptions keep;
      keep.existing = files::Existing::Keep;
      keep.durability = files::Durability::Cached;
      files::OutputFile out = files::OutputFile::create(output, keep);
      bool arrived = false;
      convert::convertFile(input, out, formats::textFormat(), [&](std::uint64_t, std::uint64_t) {
        if (!std::exchange(arrived, true)) arrive();
      });
    } catch (const files::FileError& e) {
      EXPECT_EQ(e.code(), std::errc::file_exists) << what;
      error = e.what();
    }
    EXPECT_NE(error, "") << what << " was replaced";
    const bool isLink = fs::is_symlink(fs::symlink_status(output));
    if (isLink) {
      EXPECT_EQ(fs::read_symlink(output), "nothing.txt") << what;
    } else {
      EXPECT_EQ(readFile(output), kEarlierText) << what;
    }
    EXPECT_EQ(listDir(dir.path()).size(), 2u) << what << ": no temporary file left";
  }
}

// ---------------------------------------------------------------------------
// rec2txt, the program, under signals and a late arrival: started on a large
// input, acted on once it has begun writing.

// The input is a FIFO (read with --fifo) that the test feeds: a few blocks
// of records, then nothing until the test has acted, so that the program is
// still writing whatever the machine's load; closed, the input ends.
class RunningRec2txtTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(dir / "in");
    fs::create_directory(dir / "out");
    ASSERT_EQ(::mkfifo(input.c_str(), 0644), 0);
  }

  // Opens the FIFO (once the program has opened it too) and writes the
  // header and three blocks' records into it.
  void feedSomeRecords() {
    feeding_ = ::open(input.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(feeding_, 0);
    const std::string records(recorder::kHeaderSize + 3 * 14336 * recorder::kRecordSize, '\0');
    for (std::size_t done = 0; done < records.size();) {
      const ssize_t n = ::write(feeding_, records.data() + done, records.size() - done);
      ASSERT_GT(n, 0);
      done += static_cast<std::size_t>(n);
    }
  }
  void endInput() {
    if (feeding_ >= 0) ::close(feeding_);
    feeding_ = -1;
  }
  void TearDown() override { endInput(); }

  int feeding_ = -1;
  TempDir dir;
  fs::path input = dir / "in" / "big.rec";
  fs::path output = dir / "out" / "big.txt";
  fs::path errors = dir / "in" / "errors.txt";
};

TEST_F(RunningRec2txtTest, ASignalEndsItByThatSignalAndLeavesNoFile) {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    writeFile(output, kEarlierText);
    RunningRec2txt run({"-q", "-f", "--fifo", "-o", output.string(), input.string()}, errors);
    feedSomeRecords();
    ASSERT_TRUE(run.waitUntilWritingIn(dir / "out"))
        << "never seen writing; ended: " << run.hasEnded() << "; " << readFile(errors);
    ::kill(run.pid(), signal);
    const int status = run.wait();
    endInput();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal)
        << strsignal(signal) << ": status " << status;
    EXPECT_EQ(listDir(dir / "out"), std::vector<std::string>{"big.txt"}) << strsignal(signal);
    EXPECT_EQ(readFile(output), kEarlierText) << strsignal(signal);
  }
}

TEST_F(RunningRec2txtTest, AFileThatAppearsMeanwhileIsLeftAloneWithoutForce) {
  RunningRec2txt run({"-q", "--fifo", "-o", output.string(), input.string()}, errors);
  feedSomeRecords();
  ASSERT_TRUE(run.waitUntilWritingIn(dir / "out"))
      << "never seen writing; ended: " << run.hasEnded() << "; " << readFile(errors);
  writeFile(output, kEarlierText);
  endInput();
  const int status = run.wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status;
  EXPECT_EQ(readFile(errors), "rec2txt: error: '" + output.string() +
                                  "' already exists; use --force to replace it\n");
  EXPECT_EQ(readFile(output), kEarlierText);
  EXPECT_EQ(listDir(dir / "out"), std::vector<std::string>{"big.txt"});
}

// ---------------------------------------------------------------------------
// Named temporary files, as written where the file system has no unnamed
// ones: removed on a signal, and swept when their writer is gone.

const files::OutputOptions kNamed = [] {
  files::OutputOptions named;
  named.durability = files::Durability::Cached;
  named.namedTemporary = true;
  return named;
}();

// The signal raised from the progress callback, that is while the file is
// half-written, in a child that the signal ends.
TEST(NamedTemporaryTest, ASignalRemovesItAndEndsTheProcessByThatSignal) {
  for (const int signal :
       {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGUSR1, SIGUSR2, SIGVTALRM, SIGRTMIN}) {
    TempDir dir;
    const fs::path input = dir / "A.REC";
    const fs::path output = dir / "CONVFILE.TXT";
    writeFile(input, recorderFile(2 * convert::kRecordsPerBlock));
    writeFile(output, kEarlierText);
    const Outcome outcome = inChild([&] {
      const rlimit noCore{0, 0};  // SIGQUIT's default dumps core
      ::setrlimit(RLIMIT_CORE, &noCore);
      files::OutputFile out = files::OutputFile::create(output, kNamed);
      convert::convertFile(input, out, formats::textFormat(),
                           [&](std::uint64_t, std::uint64_t) { ::raise(signal); });
      return Outcome{};
    });
    EXPECT_EQ(outcome.message, "the child was killed by signal " + std::to_string(signal));
    EXPECT_EQ(listDir(dir.path()), (std::vector<std::string>{"A.REC", "CONVFILE.TXT"}))
        << strsignal(signal);
    EXPECT_EQ(readFile(output), kEarlierText);
  }
}

// SIGXFSZ, which a write past the file-size limit raises, would end the
// process with the temporary file left: it is ignored, and the write fails
// like a full disk.
TEST(NamedTemporaryTest, AWritePastTheFileSizeLimitIsAnErrorNotASignal) {
  for (const Via via : {Via::Core, Via::Rec2txt}) {
    TempDir dir;
    const fs::path input = dir / "A.REC";
    const fs::path output = dir / "CONVFILE.TXT";
    writeFile(input, recorderFile(200));
    writeFile(output, kEarlierText);
    const auto before = snapshot(dir.path());
    const Outcome outcome = inChild([&] {
      const rlimit limit{8192, 8192};
      ::setrlimit(RLIMIT_FSIZE, &limit);
      if (via == Via::Core) {
        try {
          files::OutputFile out = files::OutputFile::create(output, kNamed);
          convert::convertFile(input, out, formats::textFormat());
        } catch (const files::FileError& error) {
          return Outcome{1, error.what(), {}};
        }
        return Outcome{};
      }
      return convert(via, input, output);
    });
    expectCleanFailure(via, outcome, output, "File too large");
    EXPECT_EQ(snapshot(dir.path()), before);
  }
}

// Leaves a named temporary file in folder as a writer killed mid-way does:
// a child that starts writing and ends without cleaning up. With a pipe to
// wait on (its two ends), the child stays alive, writing, until the pipe is
// closed. Returns the file's name.
std::string abandonedTemporaryIn(const fs::path& folder, const int* waitOn = nullptr) {
  const auto before = listDir(folder);
  int ready[2];
  if (::pipe(ready) != 0) return {};
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    auto* out = new files::OutputFile(files::OutputFile::create(folder / "x.txt", kNamed));
    out->write("partial", 7);
    ::close(ready[1]);
    char byte;
    if (waitOn != nullptr) {
      ::close(waitOn[1]);
      while (::read(waitOn[0], &byte, 1) > 0) {
      }
    }
    ::_exit(0);  // as a kill would: no destructor runs
  }
  ::close(ready[1]);
  char byte;
  // The file is there once the child closes its end.
  while (::read(ready[0], &byte, 1) > 0) {
  }
  ::close(ready[0]);
  if (waitOn == nullptr) {
    int status = 0;
    ::waitpid(pid, &status, 0);
  }
  for (const std::string& name : listDir(folder)) {
    if (std::find(before.begin(), before.end(), name) == before.end()) return name;
  }
  ADD_FAILURE() << "no temporary file was left";
  return {};
}

void setModifiedAgo(const fs::path& path, std::chrono::seconds age) {
  const timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - age.count(), 0}};
  ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// The temporary name of x.txt that writer would give.
std::string nameOf(const files::TemporaryWriter& writer) {
  std::mt19937_64 rng(7);
  return files::temporaryName("x.txt", writer, rng);
}

// What a later run (a new rec2txt process, converting into the folder) does
// with temporary files: ours whose writer has ended are removed at once;
// everything else stays, but for those of another PID namespace left alone
// for a minute.
TEST(NamedTemporaryTest, ALaterRunSweepsOnlyItsOwnStaleTemporaries) {
  TempDir dir;
  fs::create_directory(dir / "out");
  const fs::path out = dir / "out";
  writeFile(dir / "A.REC", recorderFile(3));
  // The live writer first: the other's first output in the folder sweeps it.
  int keepWriting[2];
  ASSERT_EQ(::pipe(keepWriting), 0);
  const std::string live = abandonedTemporaryIn(out, keepWriting);
  ASSERT_NE(live, "");
  const std::string stale = abandonedTemporaryIn(out);
  ASSERT_NE(stale, "");
  const auto ended = files::writerOf(stale);
  ASSERT_TRUE(ended) << stale;
  const auto change = [&](auto edit) {
    files::TemporaryWriter writer = *ended;
    edit(writer);
    return nameOf(writer);
  };
  const auto aged = [](const fs::path& p) { setModifiedAgo(p, std::chrono::minutes(2)); };
  const auto asItIs = [](const fs::path&) {};
  struct Case {
    std::string name;
    bool removed;
    std::function<void(const fs::path&)> adjust;
  };
  const std::vector<Case> cases = {
      {stale, true, asItIs},                              // its writer ended a moment ago
      {change([](auto& w) { ++w.boot; }), true, asItIs},  // written before a reboot
      // The number of a live process (this one), given again to it after the
      // writer, which started at another time (this one within the same
      // clock tick as the child it forked).
      {change([](auto& w) {
         w.process = static_cast<std::uint32_t>(::getpid());
         w.started = 1;
       }),
       true, asItIs},
      {live, false, asItIs},                                // its writer is still at it
      {"f" + stale, false, asItIs},                         // not hidden: not ours
      {change([](auto& w) { ++w.host; }), false, aged},     // another machine's
      {change([](auto& w) { ++w.user; }), false, aged},     // another user's
      {change([](auto& w) { ++w.space; }), false, asItIs},  // another PID namespace's...
      {change([](auto& w) {
         ++w.space;
         w.started = 1;
       }),
       true, aged},  // ... left for a minute
      {".notes.tmp", false, [](const fs::path& p) { setModifiedAgo(p, std::chrono::hours(2)); }},
  };
  // Each case is a copy of the abandoned file under its own name.
  const std::string bytes = readFile(out / stale);
  for (const Case& c : cases) {
    if (!fs::exists(out / c.name)) writeFile(out / c.name, bytes);
    c.adjust(out / c.name);
  }
  const auto result = testing_support::runProcess(
      REC2TXT_PATH, {"-q", "-o", (out / "A.txt").string(), (dir / "A.REC").string()});
  ::close(keepWriting[1]);
  ::close(keepWriting[0]);
  while (::waitpid(-1, nullptr, 0) > 0) {
  }
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  const auto left = listDir(out);
  for (const Case& c : cases) {
    EXPECT_EQ(std::find(left.begin(), left.end(), c.name) == left.end(), c.removed) << c.name;
  }
}

TEST(NamedTemporaryTest, AStaleTemporaryOfAnotherUserStays) {
  if (::geteuid() != 0) GTEST_SKIP() << "a file of another user needs root to make";
  TempDir dir;
  fs::create_directory(dir / "out");
  writeFile(dir / "A.REC", recorderFile(3));
  const std::string stale = abandonedTemporaryIn(dir / "out");
  ASSERT_NE(stale, "");
  ASSERT_EQ(::chown((dir / "out" / stale).c_str(), kOtherUser, kOtherGroup), 0);
  setModifiedAgo(dir / "out" / stale, std::chrono::minutes(2));
  const auto result = testing_support::runProcess(
      REC2TXT_PATH, {"-q", "-o", (dir / "out" / "A.txt").string(), (dir / "A.REC").string()});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_TRUE(fs::exists(dir / "out" / stale));
}

// ---------------------------------------------------------------------------
// Errors that are not a file's: one clear line naming the file, exit 1,
// nothing left behind; absurd option values are usage errors.

TEST(ErrorBoundaryTest, NoThreadForTheWriterIsAClearErrorOfThatFile) {
  TempDir dir;
  ::chmod(dir.path().c_str(), 0777);
  const fs::path input = dir / "A.REC";
  // More than one block: a file of one block is converted without the helper thread.
  writeFile(input, recorderFile(2 * convert::kRecordsPerBlock));
  ::chmod(input.c_str(), 0644);
  for (const char* jobs : {"1", "4"}) {
    const Outcome outcome = inUnprivilegedChild([&] {
      const rlimit none{0, 0};  // no process or thread beyond those there are
      ::setrlimit(RLIMIT_NPROC, &none);
      return runRec2txt({"-q", "-j", jobs, "-o", (dir / "A.txt").string(), input.string()});
    });
    if (outcome.status == kCannotGiveUpRoot) GTEST_SKIP() << outcome.message;
    expectCleanFailure(Via::Rec2txt, outcome, input, "Resource temporarily unavailable");
    EXPECT_EQ(listDir(dir.path()), std::vector<std::string>{"A.REC"}) << "-j " << jobs;
  }
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// rec2txt started with less and less memory: wherever it runs out, it says so
// in one line naming the file and leaves nothing; it never aborts.
TEST(ErrorBoundaryTest, NoMemoryIsAClearErrorOfThatFile) {
  if (kAddressSanitizer)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit";
  TempDir dir;
  const fs::path input = dir / "A.REC";
  const fs::path output = dir / "A.txt";
  const fs::path errors = dir / "errors.txt";
  writeFile(input, recorderFile(3));
  bool outOfMemorySeen = false;
  for (rlim_t mib = 40; mib >= 4; mib -= 2) {
    fs::remove(output);
    RunningRec2txt run({"-q", "-j", "1", "-o", output.string(), input.string()}, errors, mib << 20);
    const int status = run.wait();
    const std::string said = readFile(errors);
    ASSERT_TRUE(WIFEXITED(status)) << mib << " MiB: ended by a signal; " << said;
    if (WEXITSTATUS(status) == 127) break;  // too little to start the program at all
    if (WEXITSTATUS(status) == 0) {
      EXPECT_EQ(readFile(output), referenceConvert(recorderFile(3))) << mib << " MiB";
      continue;
    }
    EXPECT_EQ(WEXITSTATUS(status), 1) << mib << " MiB: " << said;
    EXPECT_EQ(said.rfind("rec2txt: error: cannot convert '" + input.string() + "': ", 0), 0u)
        << mib << " MiB: " << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_FALSE(fs::exists(output)) << mib << " MiB";
    EXPECT_EQ(listDir(dir.path()), (std::vector<std::string>{"A.REC", "errors.txt"}));
    outOfMemorySeen |= said.find("out of memory") != std::string::npos;
  }
  EXPECT_TRUE(outOfMemorySeen) << "no limit made the conversion run out of memory";
}

TEST(ErrorBoundaryTest, AbsurdOptionValuesAreUsageErrors) {
  TempDir dir;
  const fs::path input = dir / "A.REC";
  writeFile(input, recorderFile(3));
  const std::vector<std::vector<std::string>> commandLines = {
      {"--format", "csv", "--missing", std::string(100'000, 'x')},
      {"--format", "csv", "--missing", std::string(formats::kMaxMissingSize + 1, 'x')},
      {"--format", "csv", "--delimiter", std::string(100'000, ';')},
  };
  for (std::vector<std::string> args : commandLines) {
    args.push_back(input.string());
    const Outcome outcome = runRec2txt(args);
    EXPECT_EQ(outcome.status, 2) << outcome;
    EXPECT_EQ(outcome.message.rfind("rec2txt: error: ", 0), 0u) << outcome;
    EXPECT_EQ(listDir(dir.path()), std::vector<std::string>{"A.REC"});
  }
  // The longest text allowed is written.
  const Outcome longest = runRec2txt({"-q", "--format", "csv", "--missing",
                                      std::string(formats::kMaxMissingSize, 'x'), input.string()});
  EXPECT_EQ(longest.status, 0) << longest;
}

}  // namespace
}  // namespace faults
