#include "rec2txt/plan_system.h"

#include <system_error>
#include <utility>

namespace rec2txt {
namespace {

namespace fs = std::filesystem;

class FileLayerFolder : public PlanSystem::Folder {
 public:
  explicit FileLayerFolder(recorder::Folder folder) : folder_(std::move(folder)) {}

  std::vector<recorder::Folder::Entry> entries(const fs::path& shownAs) const override {
    return folder_.entries(shownAs);
  }
  std::unique_ptr<Folder> beneath(const fs::path& below, const fs::path& shownAs) const override {
    return std::make_unique<FileLayerFolder>(folder_.beneath(below, shownAs));
  }
  recorder::Folder::LinkFacts linkFacts(const std::string& name) const override {
    return folder_.linkFacts(name);
  }

 private:
  recorder::Folder folder_;
};

class FileLayerPlanSystem : public PlanSystem {
 public:
  std::unique_ptr<Folder> openFolder(const fs::path& path) const override {
    return std::make_unique<FileLayerFolder>(
        recorder::Folder::open(path, recorder::FileError::Operation::Open));
  }
  fs::file_type typeOf(const fs::path& path) const override {
    std::error_code error;
    return fs::status(path, error).type();
  }
  std::optional<recorder::FileFacts> factsOf(const fs::path& path) const override {
    return recorder::factsOf(path);
  }
  std::optional<recorder::FileFacts> factsOfEntry(const fs::path& path) const override {
    return recorder::factsOfEntry(path);
  }
  std::optional<recorder::CaseBlindPlace> caseBlindPlaceOf(const fs::path& folder) const override {
    return recorder::caseBlindPlaceOf(folder);
  }
  std::string plantedOutputRefusal(const fs::path& input, const fs::path& output) const override {
    return recorder::plantedOutputRefusal(input, output);
  }
};

}  // namespace

const PlanSystem& fileLayerPlanSystem() {
  static const FileLayerPlanSystem system;
  return system;
}

}  // namespace rec2txt
