#include "rec2txt/standard_stream_files.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "files/file_facts.h"
#include "files/quoting.h"
#include "files/standard_streams.h"

namespace rec2txt {
namespace {

namespace fs = std::filesystem;
using files::FileIdentity;
using files::StandardStream;

bool converts(const Job& job) { return job.disposition == Job::Disposition::Convert; }
bool readsStandardInput(const Job& job) { return job.stream && job.input == kStandardInput; }
bool writesStandardOutput(const Job& job) { return job.output == kStandardOutput; }

std::optional<FileIdentity> regularFileAt(const fs::path& path) {
  const auto facts = files::factsOf(path);
  if (!facts || facts->type != fs::file_type::regular) return std::nullopt;
  return facts->identity;
}

// The regular files on standard input and output, each only where the run
// uses that stream: nothing can be mixed up through one it leaves alone.
struct StreamFiles {
  std::optional<FileIdentity> input;   // while a job reads standard input
  std::optional<FileIdentity> output;  // while the text or the JSON document goes there
};

StreamFiles streamFilesOf(const std::vector<Job>& jobs, const Options& options) {
  const auto any = [&](bool (*uses)(const Job&)) {
    return std::any_of(jobs.begin(), jobs.end(),
                       [&](const Job& job) { return converts(job) && uses(job); });
  };
  StreamFiles files;
  if (any(readsStandardInput)) files.input = files::regularFileOn(StandardStream::Input);
  if (options.summary == SummaryStyle::Json || any(writesStandardOutput)) {
    files.output = files::regularFileOn(StandardStream::Output);
  }
  return files;
}

// The regular file job reads; none for a FIFO.
std::optional<FileIdentity> inputFileOf(const Job& job, const StreamFiles& files) {
  if (readsStandardInput(job)) return files.input;
  if (job.stream) return std::nullopt;
  return regularFileAt(job.input);
}

// Why job may not run with these files on the standard streams, or with
// the standard stream it uses closed; empty when it may.
std::string problemOf(const Job& job, const StreamFiles& files) {
  // A closed stream is /dev/null from the start (guardStandardStreams):
  // read, it would give an empty recorder file, and written, it would lose
  // the text while the run said it was converted.
  if (readsStandardInput(job) && files::wasClosedAtStart(StandardStream::Input)) {
    return "standard input is closed; not converted";
  }
  if (writesStandardOutput(job) && files::wasClosedAtStart(StandardStream::Output)) {
    return "standard output is closed, where its text would go; not converted";
  }
  if (files.input && !writesStandardOutput(job) && regularFileAt(job.output) == files.input) {
    return files::quotedPath(job.output) + " is standard input; not overwritten";
  }
  if (!files.output || inputFileOf(job, files) != files.output) return {};
  const std::string what = readsStandardInput(job)
                               ? std::string("standard input is also standard output")
                               : files::quotedPath(job.input) + " is standard output";
  const char* where =
      writesStandardOutput(job) ? ", where its text would go" : ", where the summary goes";
  return what + where + "; not converted";
}

}  // namespace

std::vector<Refusal> standardStreamRefusals(const std::vector<Job>& jobs, const Options& options) {
  std::vector<Refusal> refusals;
  const StreamFiles files = streamFilesOf(jobs, options);
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    if (!converts(jobs[i])) continue;
    if (std::string problem = problemOf(jobs[i], files); !problem.empty()) {
      refusals.push_back({i, std::move(problem)});
    }
  }
  return refusals;
}

std::vector<Job> withStandardStreamsRefused(std::vector<Job> jobs, const Options& options) {
  for (Refusal& refusal : standardStreamRefusals(jobs, options)) {
    Job& job = jobs[refusal.job];
    job.disposition = Job::Disposition::Fail;
    job.problem = std::move(refusal.problem);
  }
  return jobs;
}

}  // namespace rec2txt
