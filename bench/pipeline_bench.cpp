// What each mechanism of the block pipeline earns: conversions of one
// recorder file into a file of the same folder with the pipeline as it is,
// and with each mechanism left out in turn (PipelineTuning), interleaved
// round by round so that the machine's changes fall on every variant alike.
// Prints, for each variant, the median and the slowest of the rounds, in
// milliseconds.
//
//   pipeline_bench FILE.rec OUTPUT_FOLDER [ROUNDS]
//
// A file converts as rec2txt converts it, in a process of its own (the text,
// one Converter, the output replaced); standard input as a stream comes from a
// pipe fed by a thread of that process.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "convert/block_pipeline.h"
#include "convert/converter.h"
#include "files/output_file.h"
#include "files/stream_input.h"
#include "formats/text_format.h"
#include "recorder/reader.h"

namespace {

namespace fs = std::filesystem;
using convert::PipelineTuning;

struct Variant {
  const char* name;
  PipelineTuning tuning;
  bool stream = false;  // the input through a pipe
};

std::vector<Variant> variants() {
  std::vector<Variant> all;
  const auto with = [&](const char* name, auto change, bool stream = false) {
    PipelineTuning tuning;
    change(tuning);
    all.push_back({name, tuning, stream});
  };
  with("as it is", [](PipelineTuning&) {});
  with("no watching", [](PipelineTuning& t) { t.watchTurns = false; });
  with("no processor shares", [](PipelineTuning& t) { t.processorShares = false; });
  with(
      "stream, 3 slots", [](PipelineTuning&) {}, /*stream=*/true);
  with(
      "stream, 2 slots", [](PipelineTuning& t) { t.streamSlots = 2; }, true);
  return all;
}

// Feeds the file at path into the pipe's write end, then closes it.
std::thread feed(const fs::path& path, int into) {
  return std::thread([path, into] {
    const int from = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    std::vector<char> buffer(1 << 20);
    for (ssize_t n; from >= 0 && (n = ::read(from, buffer.data(), buffer.size())) > 0;) {
      for (ssize_t done = 0; done < n;) {
        const ssize_t wrote =
            ::write(into, buffer.data() + done, static_cast<std::size_t>(n - done));
        if (wrote <= 0) break;
        done += wrote;
      }
    }
    if (from >= 0) ::close(from);
    ::close(into);
  });
}

// One conversion of input into output with the variant; its milliseconds.
// The conversion itself, as a child process does it.
void convertIn(const Variant& variant, const fs::path& input, const fs::path& output) {
  files::OutputOptions options;
  options.durability = files::Durability::Cached;
  convert::Converter converter(formats::textFormat(), variant.tuning);
  files::OutputFile out = files::OutputFile::create(output, options);
  if (!variant.stream) {
    recorder::RecorderReader reader(input);
    converter.convert(reader, out);
    return;
  }
  int pipe[2];
  if (::pipe(pipe) != 0) std::abort();
  std::thread feeder = feed(input, pipe[1]);
  ::dup2(pipe[0], STDIN_FILENO);
  ::close(pipe[0]);
  {
    recorder::RecorderReader reader(files::StreamInput::standardInput());
    converter.convert(reader, out);
  }
  feeder.join();
}

// One conversion of input into output with the variant, in a child process
// of its own as rec2txt makes one (its memory fresh, its threads new); its
// milliseconds, from the fork to the child's end.
double convertOnce(const Variant& variant, const fs::path& input, const fs::path& output) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child == 0) {
    try {
      convertIn(variant, input, output);
    } catch (const std::exception& error) {
      std::fprintf(stderr, "pipeline_bench: %s\n", error.what());
      ::_exit(1);
    }
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::exit(1);
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: pipeline_bench FILE.rec OUTPUT_FOLDER [ROUNDS]\n");
    return 2;
  }
  const fs::path input = argv[1];
  const fs::path output = fs::path(argv[2]) / "pipeline_bench.txt";
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 21;
  const std::vector<Variant> all = variants();
  std::vector<std::vector<double>> times(all.size());
  convertOnce(all[0], input, output);  // the file in the page cache, the output's space known
  // Each round in an order of its own, so that no variant always follows the
  // same one (a stream's conversion leaves the caches and the page cache
  // otherwise than a file's).
  std::vector<std::size_t> order(all.size());
  for (std::size_t v = 0; v < order.size(); ++v) order[v] = v;
  std::mt19937 shuffle(1);
  for (int round = 0; round < rounds; ++round) {
    std::shuffle(order.begin(), order.end(), shuffle);
    for (const std::size_t v : order) times[v].push_back(convertOnce(all[v], input, output));
  }
  fs::remove(output);
  for (std::size_t v = 0; v < all.size(); ++v) {
    std::vector<double>& t = times[v];
    std::sort(t.begin(), t.end());
    std::printf("%-22s median %7.2f ms  slowest %7.2f ms\n", all[v].name, t[t.size() / 2],
                t.back());
  }
  return 0;
}
