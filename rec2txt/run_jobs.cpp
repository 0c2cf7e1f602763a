#include "rec2txt/run_jobs.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "rec2txt/plan.h"
#include "rec2txt/report.h"
#include "recorder/converter.h"
#include "recorder/csv_format.h"
#include "recorder/file_io.h"
#include "recorder/quoting.h"

namespace rec2txt {
namespace {

namespace fs = std::filesystem;

// What went wrong, for an error that is not a file's: no memory, no thread.
std::string reasonOf(const std::exception& error) {
  if (dynamic_cast<const std::bad_alloc*>(&error) != nullptr) return "out of memory";
  if (const auto* system = dynamic_cast<const std::system_error*>(&error)) {
    return "the system refused: " + system->code().message();
  }
  return error.what();
}

std::string quoted(const fs::path& path) { return recorder::quotedName(path.native()); }

recorder::RecorderReader openInput(const Job& job) {
  if (!job.stream) return recorder::RecorderReader(job.input);
  return recorder::RecorderReader(job.input == kStandardInput
                                      ? recorder::StreamInput::standardInput()
                                      : recorder::StreamInput::fifo(job.input));
}

// converter is made by the first job that converts.
Outcome convertJob(const Job& job, const Options& options,
                   std::optional<recorder::Converter>& converter,
                   const recorder::RecordFormat& format, const recorder::ProgressFn& progress) {
  switch (job.disposition) {
    case Job::Disposition::UpToDate:
      return {Outcome::Status::UpToDate, {}, {}};
    case Job::Disposition::Skip:
      return {Outcome::Status::Skipped, job.problem, {}};
    case Job::Disposition::Fail:
      return {Outcome::Status::Failed, job.problem, {}};
    case Job::Disposition::Convert:
      break;
  }
  // Without --force nothing is replaced, also not a file that appears while
  // this one is converted; with --update an output older than its input is
  // replaced, as planned.
  const bool replace = options.force || options.update;
  try {
    // The input is opened first, so that one that cannot be read is reported
    // as itself, not as an output that cannot be created beside it.
    recorder::RecorderReader reader = openInput(job);
    if (job.makeFolders) {
      std::error_code error;  // a folder that cannot be made fails the output's creation
      fs::create_directories(job.output.parent_path(), error);
    }
    const recorder::OutputOptions how{
        replace ? recorder::Existing::Replace : recorder::Existing::Keep,
        options.fsync ? recorder::Durability::Synced : recorder::Durability::Cached, false};
    auto sink = job.output == kStandardOutput ? recorder::OutputFile::standardOutput()
                                              : recorder::OutputFile::create(job.output, how);
    if (!converter) converter.emplace(format);
    return {Outcome::Status::Converted, {}, converter->convert(reader, sink, progress)};
  } catch (const recorder::FileError& error) {
    if (error.code() == std::errc::file_exists && !replace) {
      return {Outcome::Status::Skipped,
              quoted(job.output) + " already exists; use --force to replace it", {}};
    }
    return {Outcome::Status::Failed, error.what(), {}};
  } catch (const std::exception& error) {
    // The one boundary for everything else: the job fails alone, its
    // temporary file already gone with the objects that held it.
    return {Outcome::Status::Failed, "cannot convert " + quoted(job.input) + ": " + reasonOf(error),
            {}};
  }
}

// Converts every job on up to options.jobs threads; each takes the next job
// not yet started, so a long file does not hold up the others, and converts
// with a Converter of its own, kept for all the files it takes. The calling
// thread is one of the workers, so a system that grants no more threads (a
// process limit reached) still converts every job, one at a time.
void runJobs(const std::vector<Job>& jobs, const Options& options,
             const recorder::RecordFormat& format, Reporter& reporter) {
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    std::optional<recorder::Converter> converter;
    for (std::size_t i; (i = next.fetch_add(1)) < jobs.size();) {
      reporter.finished(i,
                        convertJob(jobs[i], options, converter, format, reporter.progressFor(i)));
    }
  };
  // Jobs that only report need no thread of their own.
  const auto converting = static_cast<std::size_t>(
      std::count_if(jobs.begin(), jobs.end(),
                    [](const Job& job) { return job.disposition == Job::Disposition::Convert; }));
  const auto threads = std::min<std::size_t>(options.jobs, converting);
  std::vector<std::jthread> pool;
  try {
    for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(work);
  } catch (const std::system_error&) {
    // Fewer helpers than asked for; the jobs are shared among those there are.
  }
  work();
}

}  // namespace

ExitStatus convertAll(const Options& options) {
  const std::vector<Job> jobs = planJobs(options);
  std::unique_ptr<recorder::CsvFormat> csv;
  if (options.format != Format::Text) csv = std::make_unique<recorder::CsvFormat>(options.csv);
  // The text counts samples without value and invalid timestamps only for a summary that shows
  // them.
  const bool countDetails = !options.quiet || options.summary == SummaryStyle::Json;
  const recorder::RecordFormat& format = csv ? *csv : recorder::textFormat(countDetails);
  Reporter reporter(jobs, options.summary, !options.quiet && ::isatty(STDERR_FILENO),
                    !options.quiet);
  runJobs(jobs, options, format, reporter);
  reporter.finish();
  return reporter.nothingFailed() ? kAllConverted : kSomeFailed;
}

}  // namespace rec2txt
