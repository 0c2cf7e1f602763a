// rec2txt's argument handling with fuzzed command lines: the input is split
// at NUL bytes into arguments and run through rec2txt::run inside a scratch
// directory laid out anew for each input (recorder files, a folder, a FIFO,
// device nodes, symbolic links to an input, an output and nothing, an earlier
// output). Checked: no crash, hang or sanitizer report; a known exit status;
// no temporary file or descriptor left behind; without --force, no file that
// existed is changed; and with it, nothing that is not a regular file is
// (a device, FIFO or link stays what it was, a link keeps its text).
//
// Arguments never name anything outside the scratch directory: every '/' is
// made '_' and an argument holding ".." loses its dots, so a command line
// cannot reach a parent folder or an absolute path. Standard input is
// /dev/null, so '-' reads an empty stream.
//
// rec2txt prints a line for most command lines; run with -close_fd_mask=3 to
// keep the fuzzer's own output readable (fuzz/run.sh does).
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "files/temporary_names.h"
#include "rec2txt/rec2txt.h"
#include "recorder/record_encoder.h"
#include "tests/faults/fault_support.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxArguments = 16;
constexpr std::size_t kMaxArgumentSize = 300;  // past NAME_MAX, not past PATH_MAX

void require(bool condition, const std::string& what) {
  if (condition) return;
  std::fprintf(stderr, "rec2txt_fuzzer: %s\n", what.c_str());
  std::abort();
}

const testing_support::TempDir& scratch() {
  static const testing_support::TempDir dir;
  return dir;
}

void layOutScratch(const fs::path& dir) {
  for (const auto& entry : fs::directory_iterator(dir)) fs::remove_all(entry.path());
  testing_support::writeFile(dir / "a.rec", recorder::encoding::recorderFile(3));
  testing_support::writeFile(dir / "b.rec", recorder::encoding::recorderFile(0));
  testing_support::writeFile(dir / "c.REC",
                             recorder::encoding::recorderFile(1, 1, 5));  // not whole records
  testing_support::writeFile(dir / "d", recorder::encoding::recorderFile(2));
  testing_support::writeFile(dir / "a.txt", faults::kEarlierText);
  fs::create_directories(dir / "sub" / "deep");
  testing_support::writeFile(dir / "sub" / "x.rec", recorder::encoding::recorderFile(2));
  testing_support::writeFile(dir / "sub" / "deep" / "y.rec", recorder::encoding::recorderFile(1));
  fs::create_directory(dir / "out");
  ::mkfifo((dir / "pipe.rec").c_str(), 0644);
  fs::create_symlink("a.rec", dir / "link.rec");
  fs::create_symlink("a.txt", dir / "e.txt");         // an output through a link
  fs::create_symlink("out/gone.txt", dir / "g.txt");  // a link to nothing
  ::mkfifo((dir / "p.txt").c_str(), 0644);            // outputs that are no files
  // Device nodes at output names: the same device as /dev/null, so that a
  // mistake cannot harm. Only root may make them; elsewhere they are missing.
  ::mknod((dir / "n.txt").c_str(), S_IFCHR | 0666, makedev(1, 3));
  ::mknod((dir / "c.txt").c_str(), S_IFCHR | 0666, makedev(1, 3));
}

// Whether a snapshot entry is a regular file's.
bool isRegularFile(const std::string& content) { return content.starts_with("file: "); }

std::vector<std::string> argumentsOf(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> args;
  std::string current;
  for (std::size_t i = 0; i <= size && args.size() < kMaxArguments; ++i) {
    if (i == size || data[i] == '\0') {
      args.push_back(current.substr(0, kMaxArgumentSize));
      current.clear();
    } else {
      current.push_back(data[i] == '/' ? '_' : static_cast<char>(data[i]));
    }
  }
  for (std::string& arg : args) {
    if (arg.find("..") != std::string::npos) {
      for (char& c : arg) c = c == '.' ? '_' : c;
    }
    // --fifo would open the scratch folder's FIFO, which no one writes: a
    // reader that waits for ever, as asked.
    if (arg.starts_with("--fi")) arg = "--fi_";
  }
  return args;
}

// Whether an argument could turn on --force ("-f", "-qf", "--force", "--force=true"...);
// a guess on the safe side.
bool mayForce(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (arg.starts_with("--f")) return true;
    if (arg.size() > 1 && arg[0] == '-' && arg[1] != '-' && arg.find('f') != std::string::npos) {
      return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Nothing may wait for a terminal or a pipe.
  const int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ::dup2(devNull, STDIN_FILENO);
  ::close(devNull);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path dir = scratch().path();
  layOutScratch(dir);
  const auto before = faults::snapshot(dir);
  std::vector<std::string> args = argumentsOf(data, size);
  args.insert(args.begin(), "rec2txt");
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  // The working directory is the scratch one only while rec2txt runs: the
  // fuzzer writes its corpus and findings relative to its own.
  const fs::path home = fs::current_path();
  fs::current_path(dir);
  const std::vector<std::string> descriptors = faults::openDescriptors();
  const int status = rec2txt::run(static_cast<int>(args.size()), argv.data());
  const std::vector<std::string> descriptorsAfter = faults::openDescriptors();
  fs::current_path(home);

  require(status == rec2txt::kAllConverted || status == rec2txt::kSomeFailed ||
              status == rec2txt::kUsageError,
          "unknown exit status " + std::to_string(status));
  require(descriptorsAfter == descriptors, "a descriptor was left open");
  const auto after = faults::snapshot(dir);
  // Told by their names, which say who wrote them: a folder that -d made
  // may end in ".tmp" too.
  for (const auto& [name, content] : after) {
    require(!files::writerOf(fs::path(name).filename().string()),
            "temporary file left behind: " + name);
  }
  const bool forced = mayForce(args);
  for (const auto& [name, content] : before) {
    if (forced && isRegularFile(content)) continue;  // --force may replace regular files only
    const auto now = after.find(name);
    require(now != after.end() && now->second == content,
            name + (forced ? " is no regular file and was changed or removed under --force"
                           : " was changed or removed without --force"));
  }
  return 0;
}
