#include "rec2txt/plan.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <system_error>
#include <utility>

#include "files/case_folding.h"
#include "files/file_facts.h"
#include "files/file_io.h"
#include "files/path_text.h"
#include "files/quoting.h"
#include "rec2txt/plan_system.h"
#include "recorder/compression.h"

namespace rec2txt {
namespace {

namespace fs = std::filesystem;
using files::quotedPath;
using Disposition = Job::Disposition;

// What a job starts from: an input named on the command line or found in a
// directory argument (root: that directory; empty for a named input), with
// its disposition when it is known before its output is.
struct Found {
  fs::path file;
  fs::path root;  // empty for a named input
  Disposition disposition = Disposition::Convert;
  std::string problem;
  bool stream = false;
  fs::path below;  // the folders from root to the file
};

using Operation = files::FileError::Operation;

// "cannot open 'NUL': not a regular file (a device)", in the file layer's words.
std::string refusal(Operation operation, const fs::path& path, const std::string& reason) {
  return files::FileError(operation, path, std::make_error_code(std::errc::invalid_argument),
                          reason)
      .what();
}

// What a *.rec entry that is no regular file is, for the message that skips
// it; not_found is where a link leads to nothing.
std::string skippedKind(fs::file_type type) {
  return type == fs::file_type::not_found ? "a symbolic link to nothing"
                                          : files::notRegularFileReason(type);
}

// Where search() is: the folder held open, its path, and the way to it from
// the directory searched.
struct SearchedFolder {
  const PlanSystem::Folder& folder;
  const fs::path& path;
  const fs::path& below;
};

// Adds the recorder files in a folder to found (those of its tree when
// recursive), a skipped entry for each *.rec that is no regular file or a
// link that may not be followed, and a failure for each folder that cannot
// be searched, naming that folder: the rest of the tree is still searched.
// Folders are entered on the handle of the folder above and never through a
// link, so a link cannot lead in a circle nor out of the tree.
void search(const PlanSystem& system, const SearchedFolder& at, const fs::path& root,
            bool recursive, std::vector<Found>& found) {
  const auto cannotSearch = [&](const fs::path& folder, const files::FileError& error) {
    found.push_back({folder,
                     root,
                     Disposition::Fail,
                     "cannot search " + quotedPath(folder) + ": " + error.reason(),
                     false,
                     {}});
  };
  std::vector<files::Folder::Entry> entries;
  try {
    entries = at.folder.entries(at.path);
  } catch (const files::FileError& error) {
    return cannotSearch(at.path, error);
  }
  using Type = files::Folder::EntryType;
  for (const files::Folder::Entry& entry : entries) {
    const fs::path name = files::pathFromUtf8(entry.name);
    const fs::path path = at.path / name;
    if (entry.type == Type::Directory) {
      if (!recursive) continue;
      const fs::path below = at.below / name;
      try {
        const std::unique_ptr<PlanSystem::Folder> folder = at.folder.beneath(name, path);
        search(system, {*folder, path, below}, root, true, found);
      } catch (const files::FileError& error) {
        cannotSearch(path, error);
      }
      continue;
    }
    if (!isRecorderFileName(name)) continue;
    Found file{path, root, Disposition::Convert, {}, false, at.below};
    if (entry.type == Type::Link) {
      const files::Folder::LinkFacts link = at.folder.linkFacts(entry.name);
      if (link.target == fs::file_type::directory && link.refusal.empty()) continue;
      if (!link.refusal.empty()) {
        file.disposition = Disposition::Skip;
        file.problem = quotedPath(path) + " skipped: " + link.refusal;
      } else if (link.target != fs::file_type::regular) {
        file.disposition = Disposition::Skip;
        file.problem = quotedPath(path) + " skipped: " + skippedKind(link.target);
      }
    } else if (entry.type != Type::Regular) {
      const auto facts = system.factsOfEntry(path);
      file.disposition = Disposition::Skip;
      file.problem = quotedPath(path) +
                     " skipped: " + skippedKind(facts ? facts->type : fs::file_type::unknown);
    }
    found.push_back(std::move(file));
  }
}

// Below which folder of the output directory the output of found goes: the
// folder it was found in, relative to the directory searched, so that equal
// names in different folders do not meet. Empty for a file named itself.
fs::path outputNameFor(const Found& found, const Options& options) {
  // day1.rec.gz: day1.txt, as day1.rec's.
  fs::path name = recorder::withoutCompressionSuffix(found.file.filename());
  name.replace_extension(options.format->extension);
  return name;
}

fs::path outputFor(const Found& found, const Options& options) {
  if (!options.output.empty()) return files::pathFromUtf8(options.output);
  const fs::path name = outputNameFor(found, options);
  if (options.outputDir.empty()) return found.file.parent_path() / name;
  return files::pathFromUtf8(options.outputDir) / found.below / name;
}

// Where the input of found is, and where its output goes unless -o names it.
void placeFiles(const Found& found, const Options& options, Job& job) {
  // A name ending in a slash names a folder, which opening then refuses as one.
  const std::string name =
      found.file.has_filename() ? files::utf8Of(found.file.filename()) : std::string(".");
  job.named = found.root.empty();
  job.from =
      job.named ? Place{found.file.parent_path(), {}, name} : Place{found.root, found.below, name};
  if (!options.output.empty()) return;  // -o names the output itself
  const std::string outputName = files::utf8Of(outputNameFor(found, options));
  job.besideInput = options.outputDir.empty();
  job.to = job.besideInput ? Place{job.from.root, job.from.below, outputName}
                           : Place{files::pathFromUtf8(options.outputDir), found.below, outputName};
}

// Which entry of which folder a file is, whatever its spelling: the folder
// (the nearest one that exists, for a folder still to be made under
// --output-dir) and the name there, with the folders still to be made
// before it. On a file system that ignores case the names are compared as it
// does, from the folder it is mounted at (case_folding.h): there
// "Day1/a.txt" and "day1/A.TXT" are one file, whatever inode numbers the
// system shows for each spelling. Found with a stat() of each folder, not a
// look-up of every part of each path, so that
// planning a run over thousands of files costs little. Keyed by name, not
// by the file there: a run that replaces files beside this one frees their
// numbers for others, which a key of files could then take for one another.
struct EntryKey {
  files::FileIdentity folder;
  std::string name;  // in that folder
  auto operator<=>(const EntryKey&) const = default;
};

class EntryKeys {
 public:
  explicit EntryKeys(const PlanSystem& system) : system_(system) {}

  EntryKey keyOf(const fs::path& file) {
    const fs::path folder = file.parent_path();
    auto [place, fresh] = folders_.try_emplace(files::utf8Of(folder));
    if (fresh) place->second = placeOf(folder);
    const Place& at = place->second;
    const std::string name = files::utf8Of(at.below / file.filename());
    return {at.identity, at.foldsCase ? files::foldedName(name) : name};
  }

 private:
  struct Place {
    files::FileIdentity identity;
    fs::path below;  // the way from it, where it is not the folder itself
    bool foldsCase = false;
  };

  // The nearest folder of the path that exists, and the folders still to be
  // made below it; on a file system that ignores case, the folder it is
  // mounted at and the way from there.
  Place placeOf(const fs::path& folder) const {
    fs::path existing = folder.empty() ? fs::path(".") : folder;
    fs::path missing;
    for (;;) {
      if (const auto caseBlind = system_.caseBlindPlaceOf(existing)) {
        return {caseBlind->root, files::pathFromUtf8(caseBlind->below) / missing, true};
      }
      if (const auto facts = system_.factsOf(existing)) return {facts->identity, missing, false};
      if (!existing.has_relative_path()) return {{}, folder, false};  // nothing of it there
      missing = existing.filename() / missing;
      existing = existing.parent_path();
      if (existing.empty()) existing = ".";
    }
  }

  const PlanSystem& system_;
  std::map<std::string, Place> folders_;
};

// Why an output that is a symbolic link is not written through, as the
// file layer refuses it when the output is created: another user's link, or
// a link that leads to nothing as the layer follows it (its texts read, not
// the system's look-up, which also finds a file of /proc/self/fd that is
// gone). Empty when it may be followed, or when its folder cannot be opened
// (creating the output then says why).
std::string refusedLink(const PlanSystem& system, const fs::path& output) {
  std::string reason;
  try {
    const std::unique_ptr<PlanSystem::Folder> folder = system.openFolder(output.parent_path());
    const files::Folder::LinkFacts link = folder->linkFacts(files::utf8Of(output.filename()));
    reason = !link.refusal.empty() ? link.refusal
             : link.target == fs::file_type::not_found
                 ? "a symbolic link to a missing file; not followed"
                 : "";
  } catch (const files::FileError&) {
  }
  if (reason.empty()) return {};
  return files::FileError(files::FileError::Operation::Create, output,
                          std::make_error_code(std::errc::operation_not_permitted), reason)
      .what();
}

// The inputs of the run as files: what an output must not be.
struct Inputs {
  std::vector<std::optional<files::FileFacts>> facts;  // of each found, none for a stream
  std::set<files::FileIdentity> identities;
  std::set<EntryKey> keys;

  bool has(const files::FileFacts& facts, const EntryKey& key) const {
    return identities.count(facts.identity) != 0 || keys.count(key) != 0;
  }
};

// What is to become of the job whose output exists: it is refused (with why),
// up to date (with --update, when it is at least as new as its input, the
// cp -u rule), or to be replaced. The output is its own input, or another
// input, where it is the same file or the same entry (outputKey, inputKey).
void settleExisting(const PlanSystem& system, Job& job,
                    const std::optional<files::FileFacts>& input, const files::FileFacts& output,
                    const Options& options, const Inputs& inputs, const EntryKey& outputKey,
                    const EntryKey& inputKey) {
  if (!job.stream && input && (input->identity == output.identity || inputKey == outputKey)) {
    job.problem = quotedPath(job.output) + " is the input file itself; not overwritten";
  } else if (output.type == fs::file_type::directory) {
    job.problem = quotedPath(job.output) + " is a directory";
  } else if (inputs.has(output, outputKey)) {
    job.problem = quotedPath(job.output) + " is also an input of this run; not overwritten";
  } else if (options.update && !job.stream && input && output.modifiedNs >= input->modifiedNs) {
    job.disposition = Disposition::UpToDate;
    return;
  } else if (std::string refusal = job.stream || output.type != fs::file_type::regular
                                       ? std::string()
                                       : system.plantedOutputRefusal(job.input, job.output);
             !refusal.empty()) {
    // Not even --force replaces it: said without offering it.
    job.problem = std::move(refusal);
    job.disposition = Disposition::Fail;
    return;
  } else if (!options.force && !(options.update && !job.stream)) {
    job.problem = existingOutputProblem(job.output, output.type);
  }
  if (!job.problem.empty()) job.disposition = Disposition::Skip;
}

// The inputs of the command line, directories searched.
std::vector<Found> findInputs(const PlanSystem& system, const Options& options) {
  std::vector<Found> found;
  for (const std::string& text : options.inputs) {
    const fs::path input = files::pathFromUtf8(text);
    if (input == kStandardInput) {
      found.push_back({input, {}, Disposition::Convert, {}, true, {}});
      continue;
    }
    if (const std::string reason = system.unusableNameReason(input, files::NameUse::Input);
        !reason.empty()) {
      // On Windows a device's name, whatever the folder holds, or a pattern
      // that matched nothing.
      found.push_back(
          {input, {}, Disposition::Fail, refusal(Operation::Open, input, reason), false, {}});
      continue;
    }
    const fs::file_status status(system.typeOf(input));
    // -o names the output of one file: its input is never searched.
    if (!options.output.empty() || !fs::is_directory(status)) {
      if (fs::is_fifo(status) && !options.fifo) {
        // Opening a FIFO waits for a writer, which may never come: only on request.
        found.push_back({input,
                         {},
                         Disposition::Fail,
                         "cannot open " + quotedPath(input) + ": " +
                             files::notRegularFileReason(fs::file_type::fifo) +
                             "; use --fifo to read it to its end",
                         false,
                         {}});
      } else {
        found.push_back({input, {}, Disposition::Convert, {}, fs::is_fifo(status), {}});
      }
      continue;
    }
    const std::size_t before = found.size();
    try {
      // The directory named is followed as given; what is below it is not.
      const std::unique_ptr<PlanSystem::Folder> folder = system.openFolder(input);
      search(system, {*folder, input, {}}, input, options.recursive, found);
    } catch (const files::FileError& error) {
      found.push_back({input,
                       {},
                       Disposition::Fail,
                       "cannot search " + quotedPath(input) + ": " + error.reason(),
                       false,
                       {}});
    }
    std::sort(found.begin() + static_cast<std::ptrdiff_t>(before), found.end(),
              [](const Found& a, const Found& b) { return a.file < b.file; });
    if (found.size() == before) {
      found.push_back({input,
                       {},
                       Disposition::Fail,
                       quotedPath(input) + " holds no recorder files (*.rec)" +
                           (options.recursive ? "" : "; use -r to search below it"),
                       false,
                       {}});
    }
  }
  return found;
}

}  // namespace

bool isRecorderFileName(const fs::path& name) {
  std::string extension = files::utf8Of(recorder::withoutCompressionSuffix(name).extension());
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension == ".rec";
}

std::string inputName(const Job& job) {
  return job.stream && job.input == kStandardInput ? "standard input" : files::shownPath(job.input);
}

std::string existingOutputProblem(const fs::path& output, fs::file_type type) {
  if (type != fs::file_type::regular) {
    return quotedPath(output) + " already exists: " + files::notRegularFileReason(type) +
           "; not replaced";
  }
  return quotedPath(output) + " already exists; use --force to replace it";
}

std::vector<Job> planJobs(const Options& options) {
  return planJobs(options, fileLayerPlanSystem());
}

std::vector<Job> planJobs(const Options& options, const PlanSystem& system) {
  const std::vector<Found> found = findInputs(system, options);
  EntryKeys keys(system);
  // The inputs' facts matter only where an output exists already: they are
  // looked up then, so that a first run over many files pays nothing for them.
  Inputs inputs;
  const auto lookUpInputs = [&] {
    if (!inputs.facts.empty()) return;
    inputs.facts.resize(found.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
      if (found[i].disposition != Disposition::Convert || found[i].stream) continue;
      inputs.facts[i] = system.factsOf(found[i].file);
      if (!inputs.facts[i]) continue;
      inputs.identities.insert(inputs.facts[i]->identity);
      inputs.keys.insert(keys.keyOf(found[i].file));
    }
  };
  std::vector<Job> jobs;
  jobs.reserve(found.size());
  struct Claim {
    fs::path input;   // that writes it
    fs::path output;  // as it names it
  };
  std::map<EntryKey, Claim> claimedBy;  // where an output goes
  for (std::size_t i = 0; i < found.size(); ++i) {
    const Found& f = found[i];
    Job& job = jobs.emplace_back();
    job.input = f.file;
    job.disposition = f.disposition;
    job.problem = f.problem;
    job.stream = f.stream;
    if (job.disposition != Disposition::Convert) continue;
    job.output = outputFor(f, options);
    placeFiles(f, options, job);
    if (job.output == kStandardOutput) continue;
    if (const std::string reason = system.unusableNameReason(job.output, files::NameUse::Output);
        !reason.empty()) {
      // Not even --force could make that file: said without offering it.
      job.problem = refusal(Operation::Create, job.output, reason);
      job.disposition = Disposition::Fail;
      continue;
    }
    const EntryKey outputKey = keys.keyOf(job.output);
    const auto [claim, fresh] = claimedBy.emplace(outputKey, Claim{job.input, job.output});
    if (!fresh) {
      const Claim& first = claim->second;
      job.problem = quotedPath(job.input) + " skipped: its output " + quotedPath(job.output) +
                    " is already written from " + quotedPath(first.input);
      if (first.output != job.output) {
        job.problem += " (as " + quotedPath(first.output) + ": the file system ignores case)";
      }
      job.disposition = Disposition::Skip;
      continue;
    }
    auto outputFacts = system.factsOfEntry(job.output);
    if (outputFacts && outputFacts->type == fs::file_type::symlink) {
      if (std::string refusal = refusedLink(system, job.output); !refusal.empty()) {
        job.problem = std::move(refusal);
        job.disposition = Disposition::Fail;
        continue;
      }
      outputFacts = system.factsOf(job.output);
    }
    if (outputFacts) {
      lookUpInputs();
      settleExisting(system, job, inputs.facts[i], *outputFacts, options, inputs, outputKey,
                     job.stream ? EntryKey{} : keys.keyOf(job.input));
    }
  }
  return jobs;
}

}  // namespace rec2txt
