// What planning a run asks of the file system, and nothing more: what a path
// or an entry is, a folder's entries, where a folder is on a file system that
// ignores case, where a link leads and whether it may be followed, and a file
// planted at an output's name. planJobs (plan.h) asks it alone, so that its
// rules are tested against a file system held in memory
// (tests/rec2txt/plan_test.cpp); rec2txt plans over the file layer's
// (fileLayerPlanSystem), which passes each question on to files/.
#ifndef REC2TXT_PLAN_SYSTEM_H_
#define REC2TXT_PLAN_SYSTEM_H_

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "files/case_folding.h"
#include "files/file_facts.h"
#include "files/file_io.h"

namespace rec2txt {

class PlanSystem {
 public:
  // A folder held open while it is searched (files::Folder's reading side).
  class Folder {
   public:
    virtual ~Folder() = default;
    // Its entries, "." and ".." left out, in no particular order. Throws a
    // files::FileError naming shownAs.
    virtual std::vector<files::Folder::Entry> entries(
        const std::filesystem::path& shownAs) const = 0;
    // The folder below it at the relative path, reached without following
    // a link. Throws a files::FileError naming shownAs.
    virtual std::unique_ptr<Folder> beneath(const std::filesystem::path& below,
                                            const std::filesystem::path& shownAs) const = 0;
    // What its entry name, a symbolic link, leads to, and why it is not
    // followed where it may not be.
    virtual files::Folder::LinkFacts linkFacts(const std::string& name) const = 0;
  };

  virtual ~PlanSystem() = default;

  // The folder at path, links followed as the path gives them; an empty
  // path is the working folder. Throws a files::FileError (Open) naming path.
  virtual std::unique_ptr<Folder> openFolder(const std::filesystem::path& path) const = 0;
  // The kind of file path leads to, links followed, as std::filesystem::status
  // tells it: not_found (or none) where nothing can be reached.
  virtual std::filesystem::file_type typeOf(const std::filesystem::path& path) const = 0;
  // files::factsOf and files::factsOfEntry (file_facts.h).
  virtual std::optional<files::FileFacts> factsOf(const std::filesystem::path& path) const = 0;
  virtual std::optional<files::FileFacts> factsOfEntry(const std::filesystem::path& path) const = 0;
  // files::caseBlindPlaceOf (case_folding.h): nothing where the folder's
  // file system heeds case.
  virtual std::optional<files::CaseBlindPlace> caseBlindPlaceOf(
      const std::filesystem::path& folder) const = 0;
  // files::unusableNameReason (file_facts.h): why the system keeps no file
  // by the name path ends in (on Windows a device's), empty where it does.
  virtual std::string unusableNameReason(const std::filesystem::path& path,
                                         files::NameUse use) const = 0;
  // files::plantedOutputRefusal (file_io.h): why output, an existing
  // file, may not take input's text; empty when it may.
  virtual std::string plantedOutputRefusal(const std::filesystem::path& input,
                                           const std::filesystem::path& output) const = 0;
};

// The file layer's answers, what rec2txt plans over.
const PlanSystem& fileLayerPlanSystem();

}  // namespace rec2txt

#endif  // REC2TXT_PLAN_SYSTEM_H_
