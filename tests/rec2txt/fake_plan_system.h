// A file system held in memory for planJobs (rec2txt/plan_system.h), as
// ninja's VirtualFileSystem is for its Plan: folders, files with their times,
// hard links, symbolic links (the user's own or another user's), FIFOs,
// devices and sockets, folders that cannot be searched, file systems that
// ignore case, and files planted at an output's name. Paths are relative to
// the working folder, with "/" between names; links lead to relative paths.
#ifndef TESTS_REC2TXT_FAKE_PLAN_SYSTEM_H_
#define TESTS_REC2TXT_FAKE_PLAN_SYSTEM_H_

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "rec2txt/plan_system.h"

namespace rec2txt_testing {

// Why the fake refuses another user's link, as the file layer words it.
inline const std::string kOthersLinkRefusal =
    "a symbolic link owned by mallory, not by this user or root; not followed";

class FakePlanSystem : public rec2txt::PlanSystem {
 public:
  FakePlanSystem();

  // Each makes what path names and the folders above it that are missing.
  void addFolder(const std::string& path);
  void addFile(const std::string& path, std::int64_t modifiedNs = 0);
  // A FIFO, a device or a socket.
  void addSpecial(const std::string& path, std::filesystem::file_type type);
  // A symbolic link to target (relative to the link's folder); othersLink:
  // of another user, whose links are not followed.
  void addLink(const std::string& path, const std::string& target, bool othersLink = false);
  // A second name of the file at existing.
  void addHardLink(const std::string& path, const std::string& existing);
  // The folder becomes the root of a file system that ignores case, which
  // shows each spelling of a file an inode number of its own (as exfat-fuse
  // and fusefat do).
  void mountCaseBlind(const std::string& folder);
  // The folder cannot be opened (its permissions).
  void lock(const std::string& folder);
  // The file at output was planted by a user who may not read input.
  void plant(const std::string& output, const std::string& refusal);

  std::unique_ptr<Folder> openFolder(const std::filesystem::path& path) const override;
  std::filesystem::file_type typeOf(const std::filesystem::path& path) const override;
  std::optional<files::FileFacts> factsOf(const std::filesystem::path& path) const override;
  std::optional<files::FileFacts> factsOfEntry(const std::filesystem::path& path) const override;
  std::optional<files::CaseBlindPlace> caseBlindPlaceOf(
      const std::filesystem::path& folder) const override;
  std::string unusableNameReason(const std::filesystem::path& path,
                                 files::NameUse use) const override;
  std::string plantedOutputRefusal(const std::filesystem::path& input,
                                   const std::filesystem::path& output) const override;
  // Names are then kept or refused as Windows keeps them (the devices' names).
  void nameAsWindows() { windowsNames_ = true; }

  struct Node;
  // A way from the working folder to a node, one step per name.
  struct Step {
    std::string spelled;  // as the path spelled it
    std::string stored;   // as the folder holds it
    std::shared_ptr<Node> node;
  };
  using Way = std::vector<Step>;
  // The way to what relative leads to from the end of from, links followed
  // on the way (and at the end with followLast); nothing where there is
  // nothing, or a link loops.
  std::optional<Way> walk(Way from, const std::filesystem::path& relative, bool followLast,
                          int links = 0) const;
  Way workingFolder() const { return {{"", "", root_}}; }

 private:
  std::shared_ptr<Node> make(const std::string& path, std::filesystem::file_type type);
  std::optional<files::FileFacts> factsAlong(const std::optional<Way>& way) const;

  std::shared_ptr<Node> root_;
  std::uint64_t nextInode_ = 1;
  std::map<std::string, std::string> planted_;  // refusal by output path
  bool windowsNames_ = false;
};

}  // namespace rec2txt_testing

#endif  // TESTS_REC2TXT_FAKE_PLAN_SYSTEM_H_
