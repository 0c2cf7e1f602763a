#include "rec2txt/plan.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <system_error>

#include "recorder/quoting.h"

namespace rec2txt {
namespace {

namespace fs = std::filesystem;
using Disposition = Job::Disposition;

// ".txt", ".csv" or ".tsv", in the order of Format.
constexpr const char* kExtensions[] = {".txt", ".csv", ".tsv"};

const char* extensionOf(Format format) { return kExtensions[static_cast<std::size_t>(format)]; }

std::string quoted(const fs::path& path) { return recorder::quotedName(path.native()); }

// A spelling-independent key, so that "a/../x.txt" and "x.txt" collide.
fs::path identityOf(const fs::path& path) {
  std::error_code ignored;
  fs::path absolute = fs::weakly_canonical(path, ignored);
  return absolute.empty() ? path.lexically_normal() : absolute;
}

// What a job starts from: an input named on the command line or found in a
// directory argument (root: that directory; empty for a named input), with
// its disposition when it is known before its output is.
struct Found {
  fs::path file;
  fs::path root;
  Disposition disposition = Disposition::Convert;
  std::string problem;
  bool stream = false;
};

// What a *.rec entry that is no regular file is, for the message that skips it.
std::string kindOf(const fs::file_status& status) {
  switch (status.type()) {
    case fs::file_type::not_found: return "a symbolic link to nothing";
    case fs::file_type::fifo: return "not a regular file (a FIFO)";
    case fs::file_type::socket: return "not a regular file (a socket)";
    case fs::file_type::block:
    case fs::file_type::character: return "not a regular file (a device)";
    default: return "not a regular file";
  }
}

// Adds the recorder files in dir to found (those of its tree when recursive),
// a skipped entry for each *.rec that is no regular file, and a failure for
// each folder that cannot be searched, naming that folder: the rest of the
// tree is still searched.
void search(const fs::path& dir, const fs::path& root, bool recursive, std::vector<Found>& found) {
  const auto cannotSearch = [&](const std::error_code& error) {
    found.push_back({dir, root, Disposition::Fail,
                     "cannot search " + quoted(dir) + ": " + error.message()});
  };
  std::error_code error;
  fs::directory_iterator entries(dir, error);
  if (error) return cannotSearch(error);
  for (; entries != fs::directory_iterator(); entries.increment(error)) {
    const fs::directory_entry& entry = *entries;
    std::error_code statusError;
    const fs::file_status status = entry.status(statusError);
    const bool folder = fs::is_directory(status);
    if (folder) {
      // Links to folders are not followed, so that a link cannot lead in a circle.
      if (recursive && !entry.is_symlink(statusError)) search(entry.path(), root, true, found);
      continue;
    }
    if (!isRecorderFileName(entry.path())) continue;
    if (fs::is_regular_file(status)) {
      found.push_back({entry.path(), root, Disposition::Convert, {}, false});
    } else {
      const std::string why = statusError && status.type() != fs::file_type::not_found
                                  ? statusError.message()
                                  : kindOf(status);
      found.push_back({entry.path(), root, Disposition::Skip,
                       quoted(entry.path()) + " skipped: " + why});
    }
  }
  if (error) cannotSearch(error);
}

// Below which folder of the output directory the output of found goes: the
// folder it was found in, relative to the directory searched, so that equal
// names in different folders do not meet. Empty for a file named itself.
fs::path mirroredFolder(const Found& found) {
  if (found.root.empty()) return {};
  const fs::path below = found.file.parent_path().lexically_relative(found.root);
  return below == "." ? fs::path() : below;
}

fs::path outputFor(const Found& found, const Options& options) {
  if (!options.output.empty()) return options.output;
  fs::path name = found.file.filename();
  name.replace_extension(extensionOf(options.format));
  if (options.outputDir.empty()) return found.file.parent_path() / name;
  return fs::path(options.outputDir) / mirroredFolder(found) / name;
}

// Whether the output at output, which exists, is at least as new as the input
// (the cp -u rule); false when either time cannot be read.
bool isUpToDate(const fs::path& input, const fs::path& output) {
  std::error_code inputError, outputError;
  const auto inputTime = fs::last_write_time(input, inputError);
  const auto outputTime = fs::last_write_time(output, outputError);
  return !inputError && !outputError && outputTime >= inputTime;
}

// What is to become of the job whose output exists: it is refused (with why),
// up to date, or to be replaced.
void settleExisting(Job& job, const fs::file_status& status, const Options& options,
                    const std::set<fs::path>& inputIdentities) {
  std::error_code error;
  if (!job.stream && fs::equivalent(job.input, job.output, error)) {
    job.problem = quoted(job.output) + " is the input file itself; not overwritten";
  } else if (fs::is_directory(status)) {
    job.problem = quoted(job.output) + " is a directory";
  } else if (inputIdentities.count(identityOf(job.output)) != 0) {
    job.problem = quoted(job.output) + " is also an input of this run; not overwritten";
  } else if (options.update && !job.stream) {
    if (isUpToDate(job.input, job.output)) job.disposition = Disposition::UpToDate;
    return;
  } else if (!options.force) {
    job.problem = quoted(job.output) + " already exists; use --force to replace it";
  }
  if (!job.problem.empty()) job.disposition = Disposition::Skip;
}

// The inputs of the command line, directories searched.
std::vector<Found> findInputs(const Options& options) {
  std::vector<Found> found;
  for (const fs::path input : options.inputs) {
    std::error_code error;
    if (input == kStandardInput) {
      found.push_back({input, {}, Disposition::Convert, {}, true});
      continue;
    }
    const fs::file_status status = fs::status(input, error);
    // -o names the output of one file: its input is never searched.
    if (!options.output.empty() || !fs::is_directory(status)) {
      if (fs::is_fifo(status) && !options.fifo) {
        // Opening a FIFO waits for a writer, which may never come: only on request.
        found.push_back({input, {}, Disposition::Fail,
                         "cannot open " + quoted(input) +
                             ": not a regular file (a FIFO); use --fifo to read it to its end",
                         false});
      } else {
        found.push_back({input, {}, Disposition::Convert, {}, fs::is_fifo(status)});
      }
      continue;
    }
    const std::size_t before = found.size();
    search(input, input, options.recursive, found);
    std::sort(found.begin() + static_cast<std::ptrdiff_t>(before), found.end(),
              [](const Found& a, const Found& b) { return a.file < b.file; });
    if (found.size() == before) {
      found.push_back({input, {}, Disposition::Fail,
                       quoted(input) + " holds no recorder files (*.rec)" +
                           (options.recursive ? "" : "; use -r to search below it")});
    }
  }
  return found;
}

}  // namespace

bool isRecorderFileName(const fs::path& name) {
  std::string extension = name.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension == ".rec";
}

std::string inputName(const Job& job) {
  return job.stream && job.input == kStandardInput ? "standard input"
                                                   : recorder::shownName(job.input.native());
}

std::vector<Job> planJobs(const Options& options) {
  const std::vector<Found> found = findInputs(options);
  std::set<fs::path> inputIdentities;
  for (const Found& f : found) {
    if (f.disposition == Disposition::Convert && !f.stream) inputIdentities.insert(identityOf(f.file));
  }
  std::vector<Job> jobs;
  jobs.reserve(found.size());
  std::map<fs::path, fs::path> claimedBy;  // output identity -> input that writes it
  for (const Found& f : found) {
    Job& job = jobs.emplace_back(Job{f.file, {}, f.disposition, f.problem, false, f.stream});
    if (job.disposition != Disposition::Convert) continue;
    job.output = outputFor(f, options);
    job.makeFolders = !options.outputDir.empty() && !mirroredFolder(f).empty();
    if (job.output == kStandardOutput) continue;
    const auto [claim, fresh] = claimedBy.emplace(identityOf(job.output), job.input);
    if (!fresh) {
      job.problem = quoted(job.input) + " skipped: its output " + quoted(job.output) +
                    " is already written from " + quoted(claim->second);
      job.disposition = Disposition::Skip;
      continue;
    }
    std::error_code error;
    const fs::file_status status = fs::status(job.output, error);
    if (fs::exists(status)) settleExisting(job, status, options, inputIdentities);
  }
  return jobs;
}

}  // namespace rec2txt
