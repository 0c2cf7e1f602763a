#include "rec2txt/run_jobs.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "convert/converter.h"
#include "convert/worker_threads.h"
#include "files/file_facts.h"
#include "files/file_io.h"
#include "files/process_limits.h"
#include "files/quoting.h"
#include "files/standard_streams.h"
#include "formats/format_table.h"
#include "rec2txt/plan.h"
#include "rec2txt/report.h"
#include "rec2txt/standard_stream_files.h"

namespace rec2txt {
namespace {

namespace fs = std::filesystem;
using files::quotedPath;

// What went wrong, for an error that is not a file's: no memory, no thread.
std::string reasonOf(const std::exception& error) {
  if (dynamic_cast<const std::bad_alloc*>(&error) != nullptr) return "out of memory";
  if (const auto* system = dynamic_cast<const std::system_error*>(&error)) {
    return "the system refused: " + system->code().message();
  }
  return error.what();
}

// The folder at path, made where missing together with the folders above it
// that are missing, as mkdir -p makes them: what exists of the path is
// followed as given (the user named it), but a link at its last part only
// when it may be (Folder::openForOutputs), and the rest is made beneath it with
// Folder::makeBeneath, which follows no link (so a link to nothing on the way
// is refused, never followed to make its target). A ".." after a folder that
// is missing is refused as missing. Errors name shownAs.
files::Folder madeFolder(const fs::path& path, const fs::path& shownAs) {
  fs::path existing = path;
  fs::path missing;
  for (;;) {
    try {
      files::Folder folder =
          files::Folder::openForOutputs(existing, files::FileError::Operation::Create);
      return missing.empty() ? std::move(folder) : folder.makeBeneath(missing, shownAs);
    } catch (const files::FileError& error) {
      const fs::path last = existing.filename();
      if (error.code() != std::errc::no_such_file_or_directory || !existing.has_relative_path() ||
          last == "..") {
        throw;
      }
    }
    if (const fs::path last = existing.filename(); !last.empty() && last != ".") {
      missing = last / missing;
    }
    existing = existing.parent_path();
  }
}

// A folder a worker has open, kept for its next job, which is mostly in the
// same folder.
class OpenFolder {
 public:
  // The folder of place: its root as the path gives it, the folders below
  // entered without following links; made where missing when make is set.
  // Errors name shownAs, the file that was to be read or written there.
  const files::Folder& of(const Place& place, bool make, const fs::path& shownAs) {
    if (held_.folder && held_.root == place.root && held_.below == place.below) {
      return *held_.folder;
    }
    held_.folder.reset();
    const auto operation =
        make ? files::FileError::Operation::Create : files::FileError::Operation::Open;
    try {
      // The output directory is made where missing, as cp -r and rsync make theirs.
      files::Folder root =
          make ? madeFolder(place.root, shownAs) : files::Folder::open(place.root, operation);
      if (place.below.empty()) {
        held_.folder.emplace(std::move(root));
      } else {
        held_.folder.emplace(make ? root.makeBeneath(place.below, shownAs)
                                  : root.beneath(place.below, shownAs));
      }
    } catch (const files::FileError& error) {
      throw files::FileError(error.operation(), shownAs, error.code(), error.reason());
    }
    held_.root = place.root;
    held_.below = place.below;
    return *held_.folder;
  }

 private:
  struct Held {
    fs::path root;
    fs::path below;
    std::optional<files::Folder> folder;
  };
  Held held_;
};

// What a worker keeps from one job to the next: its converter, made by the
// first job that converts, and the folders of its last input and output.
struct Worker {
  std::optional<convert::Converter> converter;
  OpenFolder inputs;
  OpenFolder outputs;
};

recorder::RecorderReader openInput(const Job& job, Worker& worker) {
  if (job.stream) {
    return recorder::RecorderReader(job.input == kStandardInput
                                        ? files::StreamInput::standardInput()
                                        : files::StreamInput::fifo(job.input));
  }
  const files::Folder& folder = worker.inputs.of(job.from, false, job.input);
  return recorder::RecorderReader(
      files::InputFile(folder, job.from.name, job.input,
                       job.named ? files::InputLinks::Follow : files::InputLinks::FollowTrusted));
}

files::OutputFile openOutput(const Job& job, const files::OutputOptions& how, Worker& worker) {
  if (job.output == kStandardOutput) return files::OutputFile::standardOutput();
  // -o names its file, reached as the path gives it.
  if (job.to.name.empty()) return files::OutputFile::create(job.output, how);
  // Beside the input: through the handle the input was opened on.
  const files::Folder& folder = job.besideInput && !job.stream
                                    ? worker.inputs.of(job.from, false, job.input)
                                    : worker.outputs.of(job.to, !job.besideInput, job.output);
  return files::OutputFile::create(folder, job.to.name, job.output, how);
}

Outcome convertJob(const Job& job, const Options& options, Worker& worker,
                   const formats::RecordFormat& format, const convert::ProgressFn& progress) {
  switch (job.disposition) {
    case Job::Disposition::UpToDate: return {Outcome::Status::UpToDate, {}, {}};
    case Job::Disposition::Skip: return {Outcome::Status::Skipped, job.problem, {}};
    case Job::Disposition::Fail: return {Outcome::Status::Failed, job.problem, {}};
    case Job::Disposition::Convert: break;
  }
  // Without --force nothing is replaced, also not a file that appears while
  // this one is converted; with --update an output older than its input is
  // replaced, as planned.
  const bool replace = options.force || options.update;
  try {
    // The input is opened first, so that one that cannot be read is reported
    // as itself, not as an output that cannot be created beside it.
    recorder::RecorderReader reader = openInput(job, worker);
    files::OutputOptions how;
    how.existing = replace ? files::Existing::Replace : files::Existing::Keep;
    how.durability = options.fsync ? files::Durability::Synced : files::Durability::Cached;
    how.newFileMode = files::outputModeFor(reader.permissions());
    how.readers = reader.readers();
    auto sink = openOutput(job, how, worker);
    if (!worker.converter) worker.converter.emplace(format);
    return {Outcome::Status::Converted, {}, worker.converter->convert(reader, sink, progress)};
  } catch (const files::FileError& error) {
    if (error.code() == std::errc::file_exists && !replace) {
      const auto there = files::factsOf(job.output);
      return {Outcome::Status::Skipped,
              existingOutputProblem(job.output, there ? there->type : fs::file_type::regular),
              {}};
    }
    return {Outcome::Status::Failed, error.what(), {}};
  } catch (const std::exception& error) {
    // The one boundary for everything else: the job fails alone, its
    // temporary file already gone with the objects that held it.
    return {Outcome::Status::Failed,
            "cannot convert " + quotedPath(job.input) + ": " + reasonOf(error),
            {}};
  }
}

// A file of one block or less is converted in one go, and its cost is mostly
// the making of its output (a file created, written and named), which the
// system does little of at the same time: 5,000 files of 10 records took
// 0.22 s on two threads and 0.37 s on fifteen (bench/README.md). Without -j,
// such files get two threads, judged by a few of them (a look each); larger
// ones as many as asked, which they do use (twelve files of 2,000,000 records
// took 0.24 s on two threads, 0.11 s on six).
constexpr std::size_t kSmallFileWorkers = 2;
constexpr std::size_t kFilesLookedAt = 8;
constexpr std::uint64_t kSmallFileSize =
    recorder::kHeaderSize + convert::kRecordsPerBlock * recorder::kRecordSize;

bool convertsSmallFiles(const std::vector<Job>& jobs, std::size_t converting) {
  std::size_t looked = 0;
  std::size_t small = 0;
  const std::size_t step = std::max<std::size_t>(1, converting / kFilesLookedAt);
  std::size_t seen = 0;
  for (const Job& job : jobs) {
    if (job.disposition != Job::Disposition::Convert || job.stream) continue;
    if (seen++ % step != 0) continue;
    // The entry itself: a link is not followed for this.
    const auto facts = files::factsOfEntry(job.input);
    if (!facts) continue;
    ++looked;
    small += facts->size <= kSmallFileSize ? 1 : 0;
  }
  return looked != 0 && 2 * small > looked;
}

std::size_t workersFor(const std::vector<Job>& jobs, const Options& options) {
  // Jobs that only report need no thread of their own.
  const auto converting =
      static_cast<std::size_t>(std::count_if(jobs.begin(), jobs.end(), [](const Job& job) {
        return job.disposition == Job::Disposition::Convert;
      }));
  std::size_t workers = std::min<std::size_t>(options.jobs, converting);
  if (!options.jobsGiven && workers > kSmallFileWorkers && convertsSmallFiles(jobs, converting)) {
    workers = kSmallFileWorkers;
  }
  return workers;
}

// Converts every job on up to options.jobs threads (convert::runWorkers);
// each takes the next job not yet started, so a long file does not hold up
// the others, and converts with a Converter of its own, kept for all the
// files it takes.
void runJobs(const std::vector<Job>& jobs, const Options& options,
             const formats::RecordFormat& format, Reporter& reporter) {
  std::atomic<std::size_t> next{0};
  const std::size_t workers = workersFor(jobs, options);
  const auto work = [&] {
    Worker worker;
    for (std::size_t i; (i = next.fetch_add(1)) < jobs.size();) {
      reporter.finished(i, convertJob(jobs[i], options, worker, format, reporter.progressFor(i)));
    }
  };
  convert::runWorkers(workers, work);
}

// How standard error shows the progress: on a terminal alone, so that a
// script's or cron's log holds none.
Reporter::Progress progressOn(const Options& options) {
  if (options.quiet || !files::isTerminal(files::StandardStream::Error)) {
    return Reporter::Progress::None;
  }
  return files::terminalRedrawsALine(files::StandardStream::Error) ? Reporter::Progress::Redrawn
                                                                   : Reporter::Progress::Lines;
}

}  // namespace

ExitStatus convertAll(const Options& options) {
  const std::vector<Job> jobs = withStandardStreamsRefused(planJobs(options), options);
  formats::FormatRequest request = options.formatRequest;
  // The text counts samples without value and invalid timestamps only for a summary that shows
  // them.
  request.countDetails = !options.quiet || options.summary == SummaryStyle::Json;
  const std::unique_ptr<const formats::RecordFormat> made =
      formats::makeFormat(*options.format, request);
  const formats::RecordFormat& format = *made;
  const Reporter::Detail detail = options.quiet     ? Reporter::Detail::None
                                  : options.verbose ? Reporter::Detail::All
                                                    : Reporter::Detail::Converted;
  Reporter reporter(jobs, options.summary, progressOn(options), detail);
  runJobs(jobs, options, format, reporter);
  reporter.finish();
  return reporter.nothingFailed() ? kAllConverted : kSomeFailed;
}

}  // namespace rec2txt
