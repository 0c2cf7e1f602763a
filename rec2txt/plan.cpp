#include "rec2txt/plan.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <utility>
#include <set>
#include <system_error>

#include "recorder/file_facts.h"
#include "recorder/quoting.h"

namespace rec2txt {
namespace {

namespace fs = std::filesystem;
using Disposition = Job::Disposition;

// ".txt", ".csv" or ".tsv", in the order of Format.
constexpr const char* kExtensions[] = {".txt", ".csv", ".tsv"};

const char* extensionOf(Format format) { return kExtensions[static_cast<std::size_t>(format)]; }

std::string quoted(const fs::path& path) { return recorder::quotedName(path.native()); }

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
    // The entry's type comes with the folder's listing: only a link, or an
    // entry that is no file, costs a look-up of its own.
    std::error_code statusError;
    if (entry.is_directory(statusError)) {
      // Links to folders are not followed, so that a link cannot lead in a circle.
      if (recursive && !entry.is_symlink(statusError)) search(entry.path(), root, true, found);
      continue;
    }
    if (!isRecorderFileName(entry.path())) continue;
    if (entry.is_regular_file(statusError)) {
      found.push_back({entry.path(), root, Disposition::Convert, {}, false});
    } else {
      const fs::file_status status = entry.status(statusError);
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

// Where an output goes, whatever its spelling: the file that is there, or the
// folder it is to be made in and its name there. Found with a stat() of the
// file and one of each folder, not a look-up of every part of the path, so
// that planning a run over thousands of files costs little.
struct OutputKey {
  recorder::FileIdentity place;  // the file's, or its folder's
  std::string name;              // in that folder; empty for a file that is there
  auto operator<=>(const OutputKey&) const = default;
};

class OutputKeys {
 public:
  OutputKey keyOf(const fs::path& output, const std::optional<recorder::FileFacts>& facts) {
    if (facts) return {facts->identity, {}};
    const fs::path folder = output.parent_path();
    auto [place, fresh] = folders_.try_emplace(folder.native());
    if (fresh) {
      if (const auto folderFacts = recorder::factsOf(folder.empty() ? fs::path(".") : folder)) {
        place->second = {folderFacts->identity, {}};
      } else {
        // A folder still to be made (under --output-dir): known by its full path.
        std::error_code ignored;
        place->second = {{}, fs::weakly_canonical(fs::absolute(folder, ignored), ignored)};
      }
    }
    const auto& [identity, path] = place->second;
    return {identity, (path / output.filename()).native()};
  }

 private:
  std::map<std::string, std::pair<recorder::FileIdentity, fs::path>> folders_;
};

bool isSymlink(const fs::path& path) {
  std::error_code error;
  return fs::is_symlink(fs::symlink_status(path, error));
}

// What is to become of the job whose output exists: it is refused (with why),
// up to date (with --update, when it is at least as new as its input, the
// cp -u rule), or to be replaced.
void settleExisting(Job& job, const std::optional<recorder::FileFacts>& input,
                    const recorder::FileFacts& output, const Options& options,
                    const std::set<recorder::FileIdentity>& inputIdentities) {
  if (!job.stream && input && input->identity == output.identity) {
    job.problem = quoted(job.output) + " is the input file itself; not overwritten";
  } else if (output.type == fs::file_type::directory) {
    job.problem = quoted(job.output) + " is a directory";
  } else if (inputIdentities.count(output.identity) != 0) {
    job.problem = quoted(job.output) + " is also an input of this run; not overwritten";
  } else if (options.update && !job.stream) {
    if (input && output.modifiedNs >= input->modifiedNs) job.disposition = Disposition::UpToDate;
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
  // The inputs' facts matter only where an output exists already: they are
  // looked up then, so that a first run over many files pays nothing for them.
  std::vector<std::optional<recorder::FileFacts>> inputFacts;
  std::set<recorder::FileIdentity> inputIdentities;
  const auto lookUpInputs = [&] {
    if (!inputFacts.empty()) return;
    inputFacts.resize(found.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
      if (found[i].disposition != Disposition::Convert || found[i].stream) continue;
      inputFacts[i] = recorder::factsOf(found[i].file);
      if (inputFacts[i]) inputIdentities.insert(inputFacts[i]->identity);
    }
  };
  std::vector<Job> jobs;
  jobs.reserve(found.size());
  OutputKeys keys;
  std::map<OutputKey, fs::path> claimedBy;  // where an output goes -> the input that writes it
  for (std::size_t i = 0; i < found.size(); ++i) {
    const Found& f = found[i];
    Job& job = jobs.emplace_back(Job{f.file, {}, f.disposition, f.problem, false, f.stream});
    if (job.disposition != Disposition::Convert) continue;
    job.output = outputFor(f, options);
    job.makeFolders = !options.outputDir.empty() && !mirroredFolder(f).empty();
    if (job.output == kStandardOutput) continue;
    const auto outputFacts = recorder::factsOf(job.output);
    const auto [claim, fresh] = claimedBy.emplace(keys.keyOf(job.output, outputFacts), job.input);
    if (!fresh) {
      job.problem = quoted(job.input) + " skipped: its output " + quoted(job.output) +
                    " is already written from " + quoted(claim->second);
      job.disposition = Disposition::Skip;
    } else if (outputFacts) {
      lookUpInputs();
      settleExisting(job, inputFacts[i], *outputFacts, options, inputIdentities);
    } else if (!options.force && isSymlink(job.output)) {
      // A symbolic link to nothing is a name that exists all the same: --force
      // creates its target, without it the link is left alone.
      job.problem = quoted(job.output) +
                    " already exists (a link to a missing file); use --force to replace it";
      job.disposition = Disposition::Skip;
    }
  }
  return jobs;
}

}  // namespace rec2txt
