/*
 * Passes planning's questions about the file system on to the file layer, adding no rules of its
 * own. A search starts at openFolder, which wraps an opened files::Folder; beneath wraps each
 * deeper one in turn, and the caller owns every wrapper it gets. The other questions are answered
 * from a path alone, with nothing kept between calls.
 */
#include "rec2txt/plan_system.h"

#include <system_error>
#include <utility>

namespace rec2txt {
namespace {

namespace fs = std::filesystem;

class FileLayerFolder : public PlanSystem::Folder {
 public:
  explicit FileLayerFolder(files::Folder folder) : folder_(std::move(folder)) {}

  std::vector<files::Folder::Entry> entries(const fs::path& shownAs) const override {
    return folder_.entries(shownAs);
  }
  std::unique_ptr<Folder> beneath(const fs::path& below, const fs::path& shownAs) const override {
    return std::make_unique<FileLayerFolder>(folder_.beneath(below, shownAs));
  }
  files::Folder::LinkFacts linkFacts(const std::string& name) const override {
    return folder_.linkFacts(name);
  }

 private:
  // Entries, beneath and linkFacts all ask this one object, so none of them looks the folder up by
  // its path again.
  files::Folder folder_;
};

class FileLayerPlanSystem : public PlanSystem {
 public:
  std::unique_ptr<Folder> openFolder(const fs::path& path) const override {
    return std::make_unique<FileLayerFolder>(
        files::Folder::open(path, files::FileError::Operation::Open));
  }
  fs::file_type typeOf(const fs::path& path) const override {
    // With an error code given, status reports failure through the type instead of throwing:
    // not_found for a missing path, none or unknown for other failures. The code itself can
    // therefore be dropped.
    std::error_code error;
    return fs::status(path, error).type();
  }
  std::optional<files::FileFacts> factsOf(const fs::path& path) const override {
    return files::factsOf(path);
  }
  std::optional<files::FileFacts> factsOfEntry(const fs::path& path) const override {
    return files::factsOfEntry(path);
  }
  std::optional<files::CaseBlindPlace> caseBlindPlaceOf(const fs::path& folder) const override {
    return files::caseBlindPlaceOf(folder);
  }
  std::string unusableNameReason(const fs::path& path, files::NameUse use) const override {
    return files::unusableNameReason(path, use);
  }
  std::string plantedOutputRefusal(const fs::path& input, const fs::path& output) const override {
    return files::plantedOutputRefusal(input, output);
  }
};

}  // namespace

const PlanSystem& fileLayerPlanSystem() {
  // Built on the first call, even if threads race to it, and kept until the program ends, so
  // callers may hold on to the reference.
  static const FileLayerPlanSystem system;
  return system;
}

}  // namespace rec2txt
