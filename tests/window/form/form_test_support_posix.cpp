// What a POSIX system lets the form's tests make and do: FIFOs, devices,
// symbolic links, a file size limit, /proc and its descriptors.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <system_error>

#include "tests/faults/fault_support.h"
#include "tests/window/form/form_test_support.h"

namespace window_testing {

std::vector<FileKind> filesThatAreNotRegular() {
  return {FileKind{"fifo",
                   [](const fs::path& folder) {
                     makeFifo(folder / "pipe.rec");
                     return folder / "pipe.rec";
                   }},
          FileKind{"device", [](const fs::path&) { return fs::path("/dev/null"); }}};
}

void setEnvironmentVariable(const std::string& name, const fs::path& value) {
  if (::setenv(name.c_str(), value.c_str(), 1) != 0) {
    throw std::system_error(errno, std::generic_category());
  }
}

bool fifosCanBeMade() { return true; }

void makeFifo(const fs::path& path) {
  if (::mkfifo(path.c_str(), 0644) != 0) throw std::system_error(errno, std::generic_category());
}

bool symbolicLinksCanBeMade() { return true; }

bool SmallDisk::available() { return true; }

// Writes beyond the limit then fail with EFBIG instead of killing the process.
SmallDisk::SmallDisk(std::uint64_t limit) {
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit size{};
  if (::getrlimit(RLIMIT_FSIZE, &size) != 0)
    throw std::system_error(errno, std::generic_category());
  previous_ = size.rlim_cur;
  size.rlim_cur = limit;
  if (::setrlimit(RLIMIT_FSIZE, &size) != 0)
    throw std::system_error(errno, std::generic_category());
}

SmallDisk::~SmallDisk() {
  rlimit size{};
  ::getrlimit(RLIMIT_FSIZE, &size);
  size.rlim_cur = previous_;
  ::setrlimit(RLIMIT_FSIZE, &size);
}

// No file can be created in /proc, whoever asks; its files read as empty
// recorder files.
std::optional<fs::path> fileInAFolderThatTakesNoFiles() { return fs::path("/proc/version"); }

int descriptorsOpenOn(const fs::path& path) {
  int count = 0;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd", ignored)) {
    if (fs::read_symlink(entry.path(), ignored) == path) ++count;
  }
  return count;
}

std::vector<std::string> settledDescriptors(const std::vector<std::string>& expected) {
  return faults::settledDescriptors(expected, [] {
    driver::ProcessEvents();
    driver::EndIdleThreads();
  });
}

}  // namespace window_testing
