#include "rec2txt/plan.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <system_error>

namespace rec2txt {
namespace {

namespace fs = std::filesystem;

// ".txt", ".csv" or ".tsv".
const char* extensionOf(Format format) {
  switch (format) {
    case Format::Text:
      return ".txt";
    case Format::Csv:
      return ".csv";
    case Format::Tsv:
      return ".tsv";
  }
  return ".txt";
}

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// A spelling-independent key, so that "a/../x.txt" and "x.txt" collide.
fs::path identityOf(const fs::path& path) {
  std::error_code ignored;
  fs::path absolute = fs::weakly_canonical(path, ignored);
  return absolute.empty() ? path.lexically_normal() : absolute;
}

// A recorder file to convert and the directory argument it was found in
// (empty for a file named on the command line).
struct Found {
  fs::path file;
  fs::path root;
};

// The recorder files in dir (its tree when recursive), sorted; throws
// fs::filesystem_error when the directory cannot be read.
std::vector<fs::path> recorderFilesIn(const fs::path& dir, bool recursive) {
  std::vector<fs::path> files;
  const auto take = [&](const fs::directory_entry& entry) {
    std::error_code error;
    if (entry.is_regular_file(error) && isRecorderFileName(entry.path())) {
      files.push_back(entry.path());
    }
  };
  if (recursive) {
    for (const auto& entry : fs::recursive_directory_iterator(dir)) take(entry);
  } else {
    for (const auto& entry : fs::directory_iterator(dir)) take(entry);
  }
  std::sort(files.begin(), files.end());
  return files;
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

// Why the output must not be written, or empty when it may.
std::string refusalFor(const fs::path& input, const fs::path& output, bool force,
                       const std::set<fs::path>& inputIdentities) {
  std::error_code error;
  const auto status = fs::status(output, error);
  if (!fs::exists(status)) {
    // A symbolic link to nothing is a name that exists all the same: --force
    // creates its target, without it the link is left alone.
    if (!force && fs::is_symlink(fs::symlink_status(output, error))) {
      return quoted(output) + " already exists (a link to a missing file); use --force to "
             "replace it";
    }
    return {};
  }
  if (fs::equivalent(input, output, error)) {
    return quoted(output) + " is the input file itself; not overwritten";
  }
  if (fs::is_directory(status)) return quoted(output) + " is a directory";
  if (inputIdentities.count(identityOf(output)) != 0) {
    return quoted(output) + " is also an input of this run; not overwritten";
  }
  if (!force) return quoted(output) + " already exists; use --force to replace it";
  return {};
}

}  // namespace

bool isRecorderFileName(const fs::path& name) {
  std::string extension = name.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension == ".rec";
}

std::vector<Job> planJobs(const Options& options) {
  std::vector<Job> jobs;
  std::vector<Found> found;
  std::vector<std::size_t> jobOf;  // found[i] becomes jobs[jobOf[i]]
  for (const fs::path input : options.inputs) {
    std::error_code error;
    // -o names the output of one file: its input is never searched.
    if (!options.output.empty() || !fs::is_directory(input, error)) {
      jobOf.push_back(jobs.size());
      found.push_back({input, {}});
      jobs.push_back({input, {}, Job::Disposition::Convert, {}});
      continue;
    }
    try {
      const std::vector<fs::path> files = recorderFilesIn(input, options.recursive);
      if (files.empty()) {
        jobs.push_back({input, {}, Job::Disposition::Fail,
                        quoted(input) + " holds no recorder files (*.rec)" +
                            (options.recursive ? "" : "; use -r to search below it")});
      }
      for (const fs::path& file : files) {
        jobOf.push_back(jobs.size());
        found.push_back({file, input});
        jobs.push_back({file, {}, Job::Disposition::Convert, {}});
      }
    } catch (const fs::filesystem_error& failure) {
      jobs.push_back({input, {}, Job::Disposition::Fail,
                      "cannot search " + quoted(input) + ": " + failure.code().message()});
    }
  }

  std::set<fs::path> inputIdentities;
  for (const Found& f : found) inputIdentities.insert(identityOf(f.file));
  std::map<fs::path, fs::path> claimedBy;  // output identity -> input that writes it
  for (std::size_t i = 0; i < found.size(); ++i) {
    Job& job = jobs[jobOf[i]];
    job.output = outputFor(found[i], options);
    job.makeFolders = !options.outputDir.empty() && !mirroredFolder(found[i]).empty();
    if (job.output == kStandardOutput) continue;
    const auto [claim, fresh] = claimedBy.emplace(identityOf(job.output), job.input);
    if (!fresh) {
      job.problem = quoted(job.input) + " skipped: its output " + quoted(job.output) +
                    " is already written from " + quoted(claim->second);
    } else {
      job.problem = refusalFor(job.input, job.output, options.force, inputIdentities);
    }
    if (!job.problem.empty()) job.disposition = Job::Disposition::Skip;
  }
  return jobs;
}

}  // namespace rec2txt
