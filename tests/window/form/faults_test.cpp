// The window under injected faults, beyond those convert_test.cpp and
// copy_test.cpp try: folders that refuse root too, a converted file's name
// taken by a folder, close() reporting an I/O error, an endless device, files
// shorter than a header, a converted file that vanishes before it is copied,
// a copy's name taken by a FIFO, a device, a socket or a link to one.
// Each ends with the command's report, the window Idle, every file that was
// there as it was, no temporary file, and no descriptor left open.
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "tests/faults/close_failure.h"
#include "tests/faults/fault_support.h"
#include "tests/support/reference_converter.h"
#include "tests/window/form/form_test_support.h"

namespace window_testing {
namespace {

using faults::openDescriptors;
using faults::snapshot;
using platform::Button;
using testing_support::writeFile;

// ---------------------------------------------------------------------------
// Faults that last while a command runs.

// Whatever keeps a fault in place: the fault ends when it goes.
using Fault = std::shared_ptr<void>;

using ThreadCapabilities = std::array<__user_cap_data_struct, _LINUX_CAPABILITY_U32S_3>;

// pid 0: the calling thread. Capabilities belong to each thread, not to the
// process, so the platform's threads are not touched.
ThreadCapabilities capabilitiesOfThisThread() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  ThreadCapabilities sets{};
  if (::syscall(SYS_capget, &header, sets.data()) != 0) {
    throw std::system_error(errno, std::generic_category(), "capget");
  }
  return sets;
}

bool setCapabilitiesOfThisThread(ThreadCapabilities sets) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  return ::syscall(SYS_capset, &header, sets.data()) == 0;
}

// A file or folder that cannot be written, by root as by anyone: its write
// permissions are taken away, and root, who passes permission bits by
// CAP_DAC_OVERRIDE, loses that in the calling thread while this lives (the
// thread that runs the commands; the capability stays permitted and is taken
// back afterwards). The core's fault tests give up root in a forked child
// instead; a fork of a process running the platform's threads cannot safely
// go on with its window.
class ReadOnly {
 public:
  explicit ReadOnly(fs::path path)
      : path_(std::move(path)),
        previousPermissions_(fs::status(path_).permissions()),
        previousCapabilities_(capabilitiesOfThisThread()) {
    fs::permissions(path_,
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    ThreadCapabilities lowered = previousCapabilities_;
    lowered[0].effective &= ~(1u << CAP_DAC_OVERRIDE);
    EXPECT_TRUE(setCapabilitiesOfThisThread(lowered)) << "capset: " << std::strerror(errno);
    EXPECT_TRUE(refusesWriting()) << "the fault was not injected";
  }

  ~ReadOnly() {
    setCapabilitiesOfThisThread(previousCapabilities_);
    fs::permissions(path_, previousPermissions_);
  }

  ReadOnly(const ReadOnly&) = delete;
  ReadOnly& operator=(const ReadOnly&) = delete;

 private:
  bool refusesWriting() const {
    const bool folder = fs::is_directory(path_);
    const fs::path probe = folder ? path_ / ".probe" : path_;
    const int fd =
        ::open(probe.c_str(), O_WRONLY | O_CLOEXEC | (folder ? O_CREAT | O_EXCL : 0), 0644);
    if (fd < 0) return errno == EACCES;
    ::close(fd);
    if (folder) fs::remove(probe);
    return false;
  }

  fs::path path_;
  fs::perms previousPermissions_;
  ThreadCapabilities previousCapabilities_;
};

Fault readOnly(const fs::path& path) { return std::make_shared<ReadOnly>(path); }

// close() of a file in folder reports EIO, as a network file system or a disk
// failing during write-back does; checked to have happened when it ends.
Fault closeFailsUnder(const fs::path& folder) {
  return std::shared_ptr<faults::CloseFailsUnder>(
      new faults::CloseFailsUnder(folder), [](faults::CloseFailsUnder* fault) {
        EXPECT_GE(fault->failures(), 1) << "the fault was not injected";
        delete fault;
      });
}

// A folder of recorder data in the scratch directory, LOG, holding A.REC and
// the converted file of an earlier conversion.
class WindowFaults : public WindowTest {
 protected:
  WindowFaults() {
    writeFile(recorder_, recorderFile(200));  // about 21 kB of text
    writeFile(log_ / "CONVFILE.TXT", faults::kEarlierText);
    openPlatformsOwnDescriptors(form());
  }

  const fs::path log_ = folder("LOG");
  const fs::path recorder_ = log_ / "A.REC";
};

// ---------------------------------------------------------------------------
// OPEN / CONVERT: the converted file cannot be written.

struct ConvertFault {
  const char* name;
  // Made once the recorder file in folder has been chosen.
  std::function<Fault(const fs::path& folder)> inject;
  // The line on standard error; not checked where unset.
  std::optional<std::string> standardError;
  friend void PrintTo(const ConvertFault& fault, std::ostream* out) { *out << fault.name; }
};

class ConvertFaults : public WindowFaults, public ::testing::WithParamInterface<ConvertFault> {};

INSTANTIATE_TEST_SUITE_P(
    Faults, ConvertFaults,
    ::testing::Values(ConvertFault{"FolderNotWritable", readOnly, "Cannot open output file.\n"},
                      // A folder of that name cannot be created as the converted file; what
                      // is in it stays as it was.
                      ConvertFault{"ConvertedFileNameIsAFolder",
                                   [](const fs::path& folder) {
                                     fs::remove(folder / "CONVFILE.TXT");
                                     fs::create_directory(folder / "CONVFILE.TXT");
                                     writeFile(folder / "CONVFILE.TXT" / "inside.txt",
                                               faults::kEarlierText);
                                     return Fault();
                                   },
                                   "Cannot open output file.\n"},
                      // Every byte written, the file complete but for the last word of the
                      // file system: it must not take the converted file's place.
                      ConvertFault{"IoErrorOnClose", closeFailsUnder, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(ConvertFaults, ShowTheFileErrorBoxAndLoseNothing) {
  Fault fault;
  std::map<std::string, std::string> before;
  user.will(then(
                [&] {
                  fault = GetParam().inject(log_);
                  before = snapshot(log_);
                },
                choose(recorder_)))
      .will(press(Button::Ok));
  const std::vector<std::string> descriptors = openDescriptors();
  testing::internal::CaptureStderr();
  clickOpenConvert();
  const std::string standardError = testing::internal::GetCapturedStderr();
  fault.reset();

  EXPECT_EQ(user.seen(), (std::vector<std::string>{kOpenDialog, kFileErrorBox}));
  if (GetParam().standardError) {
    EXPECT_EQ(standardError, *GetParam().standardError);
  }
  EXPECT_TRUE(isIdle());
  EXPECT_EQ(ConvertDir, log_);
  EXPECT_EQ(snapshot(log_), before) << "a partial or temporary file, or the earlier one changed";
  EXPECT_EQ(settledDescriptors(descriptors), descriptors);
}

// ---------------------------------------------------------------------------
// OPEN / CONVERT: recorder files that are not what they seem.

// Reading /dev/zero never ends: it must be refused, not read.
TEST_F(WindowFaults, EndlessDeviceIsRefusedAtOnce) {
  const auto before = snapshot(scratch());
  const std::vector<std::string> descriptors = openDescriptors();
  user.will(choose(fs::path("/dev/zero"))).will(press(Button::Ok));
  clickOpenConvert();
  EXPECT_EQ(user.seen(), (std::vector<std::string>{kOpenDialog, kFileErrorBox}));
  EXPECT_TRUE(isIdle());
  EXPECT_TRUE(ConvertDir.empty());
  EXPECT_FALSE(fs::exists("/dev/CONVFILE.TXT"));
  EXPECT_EQ(snapshot(scratch()), before);
  EXPECT_EQ(settledDescriptors(descriptors), descriptors);
}

// Shorter than its header: the header line from the bytes there are, no
// records, an empty range on the bar, and no box.
TEST_F(WindowFaults, FileShorterThanAHeaderGivesItsHeaderLineAlone) {
  const std::string whole = recorderFile(0);
  for (const std::size_t length : {std::size_t{0}, std::size_t{1}, whole.size() - 1}) {
    SCOPED_TRACE("length " + std::to_string(length));
    const std::string bytes = whole.substr(0, length);
    writeFile(recorder_, bytes);
    form().TrackBar->SetMax(100);
    user.will(choose(recorder_));
    clickOpenConvert();
    EXPECT_EQ(readText(log_ / "CONVFILE.TXT"), testing_support::referenceConvert(bytes));
    EXPECT_EQ(form().TrackBar->Max(), 0);
    EXPECT_TRUE(isIdle());
    EXPECT_EQ(namesIn(log_), (std::vector<std::string>{"A.REC", "CONVFILE.TXT"}));
  }
  EXPECT_EQ(user.seen(), std::vector<std::string>(3, kOpenDialog));
}

// ---------------------------------------------------------------------------
// SAVE AS...: the copy fails after the overwrite question was answered OK.

// What is not a regular file at a copy's name: the copy must not write into
// it, nor put a file in its place.

// The same device as /dev/null, so that a test gone wrong harms nothing.
const dev_t kNullDevice = ::makedev(1, 3);

bool canMakeDeviceNodes(const fs::path& folder) {
  const fs::path probe = folder / ".device-probe";
  if (::mknod(probe.c_str(), S_IFCHR | 0666, kNullDevice) != 0) return false;
  fs::remove(probe);
  return true;
}

Fault deviceInstead(const fs::path&, const fs::path& destination) {
  fs::remove(destination);
  EXPECT_EQ(::mknod(destination.c_str(), S_IFCHR | 0666, kNullDevice), 0) << std::strerror(errno);
  return Fault();
}

Fault fifoInstead(const fs::path&, const fs::path& destination) {
  fs::remove(destination);
  makeFifo(destination);
  return Fault();
}

// A socket that nothing listens on any more: its name stays.
Fault socketInstead(const fs::path&, const fs::path& destination) {
  fs::remove(destination);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  EXPECT_LT(destination.native().size(), sizeof address.sun_path)
      << "the scratch folder is too deep";
  std::strncpy(address.sun_path, destination.c_str(), sizeof address.sun_path - 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0)
      << std::strerror(errno);
  ::close(fd);
  return Fault();
}

// A link to a device beside it, not to /dev/null itself: were the device
// replaced after all (run as root), the test would fail without harming
// the machine's own /dev/null.
Fault linkToADeviceInstead(const fs::path&, const fs::path& destination) {
  const fs::path device = destination.parent_path() / "null-device";
  EXPECT_EQ(::mknod(device.c_str(), S_IFCHR | 0666, kNullDevice), 0) << std::strerror(errno);
  fs::remove(destination);
  fs::create_symlink(device.filename(), destination);
  return Fault();
}

// Standard output a pipe while it lasts, as when the window's output goes to
// a logger, so that /proc/self/fd/1 names a pipe wherever the test runs.
// What was written to it meanwhile (a failure's message) is passed on.
class StandardOutputPiped {
 public:
  StandardOutputPiped() {
    std::fflush(stdout);
    int ends[2];
    EXPECT_EQ(::pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
    readEnd_ = ends[0];
    saved_ = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    ::dup2(ends[1], STDOUT_FILENO);
    ::close(ends[1]);
  }

  ~StandardOutputPiped() {
    std::fflush(stdout);
    std::string written;
    char buffer[4096];
    for (ssize_t n; (n = ::read(readEnd_, buffer, sizeof buffer)) > 0;) {
      written.append(buffer, static_cast<std::size_t>(n));
    }
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
    ::close(readEnd_);
    std::fwrite(written.data(), 1, written.size(), stdout);
  }

  StandardOutputPiped(const StandardOutputPiped&) = delete;
  StandardOutputPiped& operator=(const StandardOutputPiped&) = delete;

 private:
  int readEnd_ = -1;
  int saved_ = -1;
};

Fault linkToStandardOutputInstead(const fs::path&, const fs::path& destination) {
  fs::remove(destination);
  fs::create_symlink("/proc/self/fd/1", destination);
  return std::make_shared<StandardOutputPiped>();
}

struct CopyFault {
  const char* name;
  // Made when the overwrite question is answered.
  std::function<Fault(const fs::path& converted, const fs::path& destination)> inject;
  // What the default error report says.
  std::function<std::string(const fs::path& converted, const fs::path& destination)> report;
  // Skipped where device nodes cannot be made (without CAP_MKNOD).
  bool makesADevice = false;
  friend void PrintTo(const CopyFault& fault, std::ostream* out) { *out << fault.name; }
};

std::string cannotCreate(const fs::path&, const fs::path& destination) {
  return "Cannot create file " + destination.string() + ".";
}

class CopyFaults : public WindowFaults, public ::testing::WithParamInterface<CopyFault> {};

INSTANTIATE_TEST_SUITE_P(
    Faults, CopyFaults,
    ::testing::Values(
        CopyFault{"DestinationFolderNotWritable",
                  [](const fs::path&, const fs::path& destination) {
                    return readOnly(destination.parent_path());
                  },
                  cannotCreate},
        // The earlier copy may not be written: it is not replaced either.
        CopyFault{
            "DestinationNotWritable",
            [](const fs::path&, const fs::path& destination) { return readOnly(destination); },
            cannotCreate},
        // Not even root can create a file in a folder that is a regular file.
        CopyFault{"DestinationFolderBecameARegularFile",
                  [](const fs::path&, const fs::path& destination) {
                    fs::remove_all(destination.parent_path());
                    writeFile(destination.parent_path(), "not a folder");
                    return Fault();
                  },
                  cannotCreate},
        CopyFault{
            "IoErrorOnCloseOfTheDestination",
            [](const fs::path&, const fs::path& destination) {
              return closeFailsUnder(destination.parent_path());
            },
            [](const fs::path&, const fs::path&) { return std::string("Stream write error."); }},
        // Removed after the command found it there, before it was opened.
        CopyFault{"SourceRemovedBetweenTheCheckAndTheCopy",
                  [](const fs::path& converted, const fs::path&) {
                    fs::remove(converted);
                    return Fault();
                  },
                  [](const fs::path& converted, const fs::path&) {
                    return "Cannot open file " + converted.string() + ".";
                  }},
        // What is not a regular file is neither written into nor replaced:
        // each stays what it was.
        CopyFault{"DestinationIsAFifo", fifoInstead, cannotCreate},
        CopyFault{"DestinationIsASocket", socketInstead, cannotCreate},
        CopyFault{"DestinationIsACharacterDevice", deviceInstead, cannotCreate, true},
        CopyFault{"DestinationIsALinkToADevice", linkToADeviceInstead, cannotCreate, true},
        CopyFault{"DestinationIsALinkToStandardOutput", linkToStandardOutputInstead, cannotCreate}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(CopyFaults, AreReportedAndLoseNothing) {
  if (GetParam().makesADevice && !canMakeDeviceNodes(scratch())) {
    GTEST_SKIP() << "making a device node needs CAP_MKNOD";
  }
  user.will(choose(recorder_));
  clickOpenConvert();
  const fs::path converted = log_ / "CONVFILE.TXT";
  const fs::path destination = folder("OUT") / "day1.txt";
  writeFile(destination, "an earlier copy\r\n");

  Fault fault;
  std::map<std::string, std::string> before;
  user.will(choose(destination))
      .will(then(
          [&] {
            fault = GetParam().inject(converted, destination);
            before = snapshot(scratch());
          },
          press(Button::Ok)))
      .will(press(Button::Ok));
  const std::vector<std::string> descriptors = openDescriptors();
  clickSaveAs();
  fault.reset();

  EXPECT_EQ(user.seen(),
            (std::vector<std::string>{kOpenDialog, kSaveDialog, overwriteQuestion("day1.txt"),
                                      errorReport(GetParam().report(converted, destination))}));
  EXPECT_TRUE(isIdle());
  EXPECT_EQ(snapshot(scratch()), before) << "a partial or temporary file, or a file changed";
  EXPECT_EQ(settledDescriptors(descriptors), descriptors);
}

// ---------------------------------------------------------------------------
// Descriptors: neither command keeps one, whichever way it ends. The failures
// injected above check it for themselves.

TEST_F(WindowFaults, NeitherCommandLeavesADescriptorOpen) {
  const fs::path destination = folder("OUT") / "day1.txt";
  const auto convertOnce = [&] {
    user.will(choose(recorder_));
    clickOpenConvert();
  };
  const auto copyOnce = [&] {
    user.will(choose(destination));
    if (fs::exists(destination)) user.will(press(Button::Ok));
    clickSaveAs();
  };
  convertOnce();
  copyOnce();
  driver::EndIdleThreads();
  const std::vector<std::string> descriptors = openDescriptors();

  const std::pair<const char*, std::function<void()>> commands[] = {
      {"conversion", convertOnce},
      {"copy", copyOnce},
      {"conversion of a missing file",
       [&] {
         user.will(choose(log_ / "missing.rec")).will(press(Button::Ok));
         clickOpenConvert();
       }},
      {"conversion onto a full disk",
       [&] {
         user.will(choose(recorder_)).will(press(Button::Ok));
         const SmallDisk smallDisk(10'000);
         clickOpenConvert();
       }},
      {"copy onto a full disk",
       [&] {
         user.will(choose(destination)).will(press(Button::Ok)).will(press(Button::Ok));
         const SmallDisk smallDisk(10'000);
         clickSaveAs();
       }},
      {"copy onto itself",
       [&] {
         user.will(choose(log_ / "CONVFILE.TXT")).will(press(Button::Ok)).will(press(Button::Ok));
         clickSaveAs();
       }},
      {"copy without a converted file",
       [&] {
         fs::rename(log_ / "CONVFILE.TXT", log_ / "elsewhere.txt");
         user.will(press(Button::Ok));
         clickSaveAs();
         fs::rename(log_ / "elsewhere.txt", log_ / "CONVFILE.TXT");
       }},
  };
  for (const auto& [name, command] : commands) {
    command();
    EXPECT_EQ(settledDescriptors(descriptors), descriptors) << "after the " << name;
    EXPECT_TRUE(user.answeredAll()) << name;
  }
  EXPECT_EQ(user.seen().back(), kWarningBox);
}

}  // namespace
}  // namespace window_testing
