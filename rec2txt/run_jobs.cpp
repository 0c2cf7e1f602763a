#include "rec2txt/run_jobs.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "rec2txt/plan.h"
#include "rec2txt/report.h"
#include "recorder/converter.h"
#include "recorder/csv_format.h"
#include "recorder/file_io.h"

namespace rec2txt {
namespace {

namespace fs = std::filesystem;

recorder::RecorderReader openInput(const Job& job) {
  if (!job.stream) return recorder::RecorderReader(job.input);
  return recorder::RecorderReader(job.input == kStandardInput
                                      ? recorder::StreamInput::standardInput()
                                      : recorder::StreamInput::fifo(job.input));
}

// converter is made by the first job that converts.
Outcome convertJob(const Job& job, std::optional<recorder::Converter>& converter,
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
  try {
    // The input is opened first, so that one that cannot be read is reported
    // as itself, not as an output that cannot be created beside it.
    recorder::RecorderReader reader = openInput(job);
    if (job.makeFolders) {
      std::error_code error;  // a folder that cannot be made fails the output's creation
      fs::create_directories(job.output.parent_path(), error);
    }
    auto sink = job.output == kStandardOutput ? recorder::OutputFile::standardOutput()
                                              : recorder::OutputFile::replacing(job.output);
    if (!converter) converter.emplace(format);
    return {Outcome::Status::Converted, {}, converter->convert(reader, sink, progress)};
  } catch (const recorder::FileError& error) {
    return {Outcome::Status::Failed, error.what(), {}};
  }
}

// Converts every job on up to `workers` threads; each takes the next job not
// yet started, so a long file does not hold up the others, and converts with
// a Converter of its own, kept for all the files it takes.
void runJobs(const std::vector<Job>& jobs, unsigned workers, const recorder::RecordFormat& format,
             Reporter& reporter) {
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    std::optional<recorder::Converter> converter;
    for (std::size_t i; (i = next.fetch_add(1)) < jobs.size();) {
      reporter.finished(i, convertJob(jobs[i], converter, format, reporter.progressFor(i)));
    }
  };
  // Jobs that only report need no thread of their own.
  const auto converting = static_cast<std::size_t>(
      std::count_if(jobs.begin(), jobs.end(),
                    [](const Job& job) { return job.disposition == Job::Disposition::Convert; }));
  const auto threads = std::min<std::size_t>(workers, converting);
  if (threads <= 1) {
    work();
    return;
  }
  std::vector<std::jthread> pool;
  for (std::size_t t = 0; t < threads; ++t) pool.emplace_back(work);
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
  runJobs(jobs, options.jobs, format, reporter);
  reporter.finish();
  return reporter.nothingFailed() ? kAllConverted : kSomeFailed;
}

}  // namespace rec2txt
