#include "rec2txt/rec2txt.h"

#include <CLI/CLI.hpp>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "recorder/converter.h"
#include "recorder/file_io.h"

namespace rec2txt {
namespace {

namespace fs = std::filesystem;

constexpr const char* kVersion = "2.0.0.0";
constexpr const char* kStandardOutput = "-";

struct Options {
  std::vector<std::string> inputs;
  std::string output;
  std::string outputDir;
  bool force = false;
  bool quiet = false;
};

void reportError(const std::string& message) {
  std::cerr << "rec2txt: error: " << message << '\n';
}

// "12% A.REC" on one terminal line, redrawn at most ten times a second, so a
// long conversion shows it is moving without slowing it down.
class TerminalProgress {
 public:
  explicit TerminalProgress(bool enabled) : enabled_(enabled) {}

  recorder::ProgressFn forFile(const fs::path& input) {
    if (!enabled_) return {};
    name_ = input.string();
    return [this](std::uint64_t done, std::uint64_t total) { show(done, total); };
  }

  void clear() {
    if (shown_) std::fprintf(stderr, "\r\033[K");
    shown_ = false;
  }

 private:
  void show(std::uint64_t done, std::uint64_t total) {
    const auto now = std::chrono::steady_clock::now();
    if (shown_ && now - lastDrawn_ < std::chrono::milliseconds(100)) return;
    lastDrawn_ = now;
    shown_ = true;
    const unsigned percent = total == 0 ? 100 : static_cast<unsigned>(done * 100 / total);
    std::fprintf(stderr, "\r\033[K%3u%% %s", percent, name_.c_str());
    std::fflush(stderr);
  }

  bool enabled_;
  bool shown_ = false;
  std::string name_;
  std::chrono::steady_clock::time_point lastDrawn_{};
};

fs::path outputFor(const fs::path& input, const Options& options) {
  if (!options.output.empty()) return options.output;
  fs::path name = input.filename();
  name.replace_extension(".txt");
  if (!options.outputDir.empty()) return fs::path(options.outputDir) / name;
  return input.parent_path() / name;
}

// A spelling-independent key, so that "a/../x.txt" and "x.txt" collide.
fs::path identityOf(const fs::path& path) {
  std::error_code ignored;
  fs::path absolute = fs::weakly_canonical(path, ignored);
  return absolute.empty() ? path.lexically_normal() : absolute;
}

// Why the output must not be written, or empty when it may.
std::string refusalFor(const fs::path& input, const fs::path& output, bool force) {
  std::error_code error;
  const auto status = fs::status(output, error);
  if (!fs::exists(status)) return {};
  if (fs::equivalent(input, output, error)) {
    return "'" + output.string() + "' is the input file itself; not overwritten";
  }
  if (fs::is_directory(status)) return "'" + output.string() + "' is a directory";
  if (!force) return "'" + output.string() + "' already exists; use --force to replace it";
  return {};
}

bool convertOne(const fs::path& input, const fs::path& output, TerminalProgress& progress) {
  try {
    auto sink = output == kStandardOutput ? recorder::OutputFile::standardOutput()
                                          : recorder::OutputFile::replacing(output);
    recorder::convertFile(input, sink, progress.forFile(input));
    progress.clear();
    return true;
  } catch (const recorder::FileError& error) {
    progress.clear();
    reportError(error.what());
    return false;
  }
}

int convertAll(const Options& options) {
  const bool showProgress = !options.quiet && ::isatty(STDERR_FILENO);
  TerminalProgress progress(showProgress);
  std::map<fs::path, fs::path> claimedBy;  // output identity -> input that writes it
  bool allConverted = true;

  for (const fs::path input : options.inputs) {
    const fs::path output = outputFor(input, options);
    if (output != kStandardOutput) {
      const auto [claim, fresh] = claimedBy.emplace(identityOf(output), input);
      if (!fresh) {
        reportError("'" + input.string() + "' skipped: its output '" + output.string() +
                    "' is already written from '" + claim->second.string() + "'");
        allConverted = false;
        continue;
      }
      if (const std::string refusal = refusalFor(input, output, options.force); !refusal.empty()) {
        reportError(refusal);
        allConverted = false;
        continue;
      }
    }
    allConverted = convertOne(input, output, progress) && allConverted;
  }
  return allConverted ? kAllConverted : kSomeFailed;
}

}  // namespace

int run(int argc, char** argv) {
  CLI::App app{
      "Converts recorder files (*.rec) to fixed-column text: one line for the header and one\n"
      "line per record, each ended by CR LF.",
      "rec2txt"};
  app.footer(
      "Each FILE is written beside itself with the extension .txt unless -o or -d says\n"
      "otherwise. An existing output is left alone without --force. An output appears only\n"
      "when complete: a failure leaves no partial file and an earlier file of that name\n"
      "untouched. Progress is shown on standard error when it is a terminal.\n"
      "\n"
      "Exit status: 0 all converted, 1 some file failed or was skipped, 2 usage error.");
  Options options;
  app.add_option("FILE", options.inputs, "Recorder files to convert")
      ->required()
      ->type_name("");
  auto* output = app.add_option("-o,--output", options.output,
                                "Write the text to PATH (one FILE only); '-' writes it to "
                                "standard output and nothing else goes there")
                    ->type_name("PATH");
  app.add_option("-d,--output-dir", options.outputDir,
                 "Write each output into DIR instead of beside its input")
      ->type_name("DIR")
      ->check(CLI::Validator(CLI::ExistingDirectory).description(""))
      ->excludes(output);
  app.add_flag("-f,--force", options.force, "Replace outputs that already exist");
  app.add_flag("-q,--quiet", options.quiet, "Show no progress on standard error");
  app.set_version_flag("--version", kVersion, "Print the version and exit");

  try {
    app.parse(argc, argv);
    if (!options.output.empty() && options.inputs.size() != 1) {
      throw CLI::ValidationError("--output", "takes exactly one FILE; use --output-dir for several");
    }
  } catch (const CLI::Success& success) {
    return app.exit(success);  // --help and --version, on standard output
  } catch (const CLI::ParseError& error) {
    reportError(error.what());
    std::cerr << "Run 'rec2txt --help' for the options.\n";
    return kUsageError;
  }
  return convertAll(options);
}

}  // namespace rec2txt
