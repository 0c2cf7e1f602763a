/*
 * Keeps a tree of folders, files and links in memory and answers the planner's questions about it
 * without touching a disk. Tests build the tree through make and the functions that call it;
 * queries by path go through walk, which yields a Way, the steps from the root to a node. Each
 * step keeps the name as asked for and as stored, which is how case-blind mounts are modelled. An
 * opened FakeFolder holds its own Way but shares the nodes, so later changes to the tree show
 * through it.
 */
#include "tests/rec2txt/fake_plan_system.h"

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <system_error>

#include "files/case_folding.h"
#include "files/windows_names.h"

namespace rec2txt_testing {

namespace fs = std::filesystem;
using files::FileError;

// One thing in the tree. A folder holds its entries by shared pointer, so a hard link is simply
// the same Node under two names, with one inode number and one time.
struct FakePlanSystem::Node {
  fs::file_type type = fs::file_type::regular;
  std::uint64_t inode = 0;
  std::int64_t modifiedNs = 0;
  std::uint32_t owner = 0;  // 0: this user's
  std::string target;       // a link's
  // Set on the mount point only; what lies beneath is case-blind because ignoresCase looks at the
  // whole way.
  bool caseBlindRoot = false;
  bool locked = false;
  std::map<std::string, std::shared_ptr<Node>> entries;  // a folder's
};

namespace {

constexpr std::uint32_t kOtherUser = 1001;
constexpr int kMostLinks = 40;  // followed in one look-up, as Linux's ELOOP

using Node = FakePlanSystem::Node;
using Way = FakePlanSystem::Way;

// Splits a path into the names to look up. Roots, "." and the empty part after a trailing slash
// are dropped, so "/logs/./a/" gives logs, a; ".." is kept for walk to handle.
std::vector<std::string> namesOf(const fs::path& path) {
  std::vector<std::string> names;
  for (const fs::path& part : path) {
    const std::string name = part.generic_string();
    if (!name.empty() && name != "." && name != "/") names.push_back(name);
  }
  return names;
}

// A single case-blind mount anywhere on the way, the last step included, decides for everything
// below it.
bool ignoresCase(const Way& way) {
  return std::any_of(way.begin(), way.end(),
                     [](const auto& step) { return step.node->caseBlindRoot; });
}

// The entry of folder spelled name; on a file system that ignores case, any
// spelling of it.
const std::pair<const std::string, std::shared_ptr<Node>>* entryOf(const Node& folder,
                                                                   const std::string& name,
                                                                   bool caseBlind) {
  // The exact spelling wins, so names that differ only in case can each be reached. The pointer
  // returned refers into the folder's map and holds as long as the entry does.
  if (const auto exact = folder.entries.find(name); exact != folder.entries.end()) return &*exact;
  if (!caseBlind) return nullptr;
  for (const auto& entry : folder.entries) {
    if (files::foldedName(entry.first) == files::foldedName(name)) return &entry;
  }
  return nullptr;
}

[[noreturn]] void fail(FileError::Operation operation, const fs::path& shownAs, std::errc error) {
  throw FileError(operation, shownAs, std::make_error_code(error));
}

// An open folder. It refers to the system rather than copying it, so the FakePlanSystem must
// outlive it.
class FakeFolder : public rec2txt::PlanSystem::Folder {
 public:
  FakeFolder(const FakePlanSystem& system, Way way) : system_(system), way_(std::move(way)) {}

  std::vector<files::Folder::Entry> entries(const fs::path& shownAs) const override {
    // openFolder and beneath refuse a locked folder themselves, so this catches one locked after
    // it was opened.
    if (way_.back().node->locked)
      fail(FileError::Operation::Read, shownAs, std::errc::permission_denied);
    using Type = files::Folder::EntryType;
    std::vector<files::Folder::Entry> entries;
    for (const auto& [name, node] : way_.back().node->entries) {
      const Type type = node->type == fs::file_type::regular     ? Type::Regular
                        : node->type == fs::file_type::directory ? Type::Directory
                        : node->type == fs::file_type::symlink   ? Type::Link
                                                                 : Type::Other;
      entries.push_back({name, type});
    }
    // A folder's order is the system's, not the names': the planner sorts.
    std::reverse(entries.begin(), entries.end());
    return entries;
  }

  // Goes down name by name and, unlike walk, follows no link, not even in the middle of the path.
  // A ".." is looked up as an ordinary entry, not taken as a step up.
  std::unique_ptr<Folder> beneath(const fs::path& below, const fs::path& shownAs) const override {
    Way way = way_;
    for (const std::string& name : namesOf(below)) {
      const auto* entry = entryOf(*way.back().node, name, ignoresCase(way));
      if (!entry) fail(FileError::Operation::Open, shownAs, std::errc::no_such_file_or_directory);
      const Node& node = *entry->second;
      if (node.type == fs::file_type::symlink) {
        fail(FileError::Operation::Open, shownAs, std::errc::too_many_symbolic_link_levels);
      }
      if (node.type != fs::file_type::directory) {
        fail(FileError::Operation::Open, shownAs, std::errc::not_a_directory);
      }
      if (node.locked) fail(FileError::Operation::Open, shownAs, std::errc::permission_denied);
      way.push_back({name, entry->first, entry->second});
    }
    return std::make_unique<FakeFolder>(system_, std::move(way));
  }

  // An unknown name gives empty facts and anything but a link its own type. For a link, target is
  // the type at the end of the chain and stays unset when it leads nowhere; another user's link
  // gets its refusal either way.
  files::Folder::LinkFacts linkFacts(const std::string& name) const override {
    const auto* entry = entryOf(*way_.back().node, name, ignoresCase(way_));
    if (!entry) return {};
    const Node& node = *entry->second;
    if (node.type != fs::file_type::symlink) return {{}, node.type};
    files::Folder::LinkFacts facts;
    if (node.owner != 0) facts.refusal = kOthersLinkRefusal;
    // The walk starts at way_, the folder that holds the link, since a relative target is read
    // from there.
    if (const auto target = system_.walk(way_, node.target, true)) {
      facts.target = target->back().node->type;
    }
    return facts;
  }

 private:
  const FakePlanSystem& system_;
  Way way_;
};

}  // namespace

FakePlanSystem::FakePlanSystem() : root_(std::make_shared<Node>()) {
  root_->type = fs::file_type::directory;
  root_->inode = nextInode_++;
}

// Returns the node at path, creating it and any missing folders above it. An existing node comes
// back as it is, even if its type differs from the one asked for. Names are matched exactly and
// links are not followed, so a link on the way throws.
std::shared_ptr<Node> FakePlanSystem::make(const std::string& path, fs::file_type type) {
  const std::vector<std::string> names = namesOf(path);
  if (names.empty()) throw std::invalid_argument("no name: " + path);
  std::shared_ptr<Node> folder = root_;
  for (std::size_t i = 0; i + 1 < names.size(); ++i) {
    // operator[] leaves a null pointer under a new name; it has to be filled before any look-up,
    // as those dereference entries unchecked.
    std::shared_ptr<Node>& next = folder->entries[names[i]];
    if (!next) {
      next = std::make_shared<Node>();
      next->type = fs::file_type::directory;
      next->inode = nextInode_++;
    }
    if (next->type != fs::file_type::directory) throw std::invalid_argument("no folder: " + path);
    folder = next;
  }
  std::shared_ptr<Node>& node = folder->entries[names.back()];
  if (!node) {
    node = std::make_shared<Node>();
    node->type = type;
    node->inode = nextInode_++;
  }
  return node;
}

void FakePlanSystem::addFolder(const std::string& path) { make(path, fs::file_type::directory); }

// Calling this again for the same path keeps the node and only changes its time.
void FakePlanSystem::addFile(const std::string& path, std::int64_t modifiedNs) {
  make(path, fs::file_type::regular)->modifiedNs = modifiedNs;
}

void FakePlanSystem::addSpecial(const std::string& path, fs::file_type type) { make(path, type); }

// The target is stored unchecked, so links that dangle or loop can be set up.
void FakePlanSystem::addLink(const std::string& path, const std::string& target, bool othersLink) {
  const std::shared_ptr<Node> link = make(path, fs::file_type::symlink);
  link->target = target;
  link->owner = othersLink ? kOtherUser : 0;
}

// existing is not followed if it is a link: the new name then shares the link itself.
void FakePlanSystem::addHardLink(const std::string& path, const std::string& existing) {
  const auto way = walk(workingFolder(), existing, false);
  if (!way) throw std::invalid_argument("nothing at " + existing);
  const std::vector<std::string> names = namesOf(path);
  make(path, fs::file_type::regular);  // the folders on the way
  const auto folder = walk(workingFolder(), fs::path(path).parent_path(), true);
  // Replaces the placeholder file just made with the existing node, so both names report one
  // identity.
  folder->back().node->entries[names.back()] = way->back().node;
}

void FakePlanSystem::mountCaseBlind(const std::string& folder) {
  make(folder, fs::file_type::directory)->caseBlindRoot = true;
}

void FakePlanSystem::lock(const std::string& folder) {
  make(folder, fs::file_type::directory)->locked = true;
}

// The key is normalised as in plantedOutputRefusal, so "out/./a.txt" and "out/a.txt" meet.
void FakePlanSystem::plant(const std::string& output, const std::string& refusal) {
  planted_[fs::path(output).lexically_normal().generic_string()] = refusal;
}

// Resolves relative step by step from a given way. Nothing is returned for a missing name, a
// look-up inside a locked folder or a non-folder, or too many links. A locked folder itself can
// still be reached, which lets openFolder report it as permission denied.
std::optional<Way> FakePlanSystem::walk(Way from, const fs::path& relative, bool followLast,
                                        int links) const {
  const std::vector<std::string> names = namesOf(relative);
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    if (name == "..") {
      // At the root ".." stays put. After a link it goes up from where the link led, because the
      // way was replaced by the target's.
      if (from.size() > 1) from.pop_back();
      continue;
    }
    const Node& folder = *from.back().node;
    if (folder.type != fs::file_type::directory || folder.locked) return std::nullopt;
    const auto* entry = entryOf(folder, name, ignoresCase(from));
    if (!entry) return std::nullopt;
    // Links in the middle are always followed; the last one only on request, otherwise the link
    // itself is the result.
    if (entry->second->type == fs::file_type::symlink && (followLast || i + 1 < names.size())) {
      // Each nested link raises the count by one, so a link to itself ends here instead of
      // recursing forever.
      if (links >= kMostLinks) return std::nullopt;
      auto target = walk(from, entry->second->target, true, links + 1);
      if (!target) return std::nullopt;
      from = std::move(*target);
      continue;
    }
    from.push_back({name, entry->first, entry->second});
  }
  return from;
}

std::optional<files::FileFacts> FakePlanSystem::factsAlong(const std::optional<Way>& way) const {
  if (!way) return std::nullopt;
  const Node& node = *way->back().node;
  files::FileFacts facts;
  facts.identity = {1, node.inode};
  // Asking for a stored "Logs" as "LOGS" must look like a different file by identity, so the
  // differing spellings are hashed into the inode number. The top bit keeps the mixed-in value
  // from being zero, so the number always changes.
  if (ignoresCase(*way)) {
    std::string spelling;
    for (const Step& step : *way) {
      if (step.spelled != step.stored) spelling += "/" + step.spelled;
    }
    // Another spelling, another inode number.
    if (!spelling.empty()) facts.identity.inode ^= std::hash<std::string>{}(spelling) | 1ULL << 63;
  }
  facts.type = node.type;
  facts.modifiedNs = node.modifiedNs;
  facts.owner = node.owner;
  return facts;
}

// A walk that finds nothing, be it for a missing name, a locked folder above or a loop of links,
// is reported as no such file.
std::unique_ptr<rec2txt::PlanSystem::Folder> FakePlanSystem::openFolder(
    const fs::path& path) const {
  const auto way = walk(workingFolder(), path, true);
  if (!way) fail(FileError::Operation::Open, path, std::errc::no_such_file_or_directory);
  const Node& node = *way->back().node;
  if (node.type != fs::file_type::directory)
    fail(FileError::Operation::Open, path, std::errc::not_a_directory);
  if (node.locked) fail(FileError::Operation::Open, path, std::errc::permission_denied);
  return std::make_unique<FakeFolder>(*this, *way);
}

fs::file_type FakePlanSystem::typeOf(const fs::path& path) const {
  const auto facts = factsOf(path);
  return facts ? facts->type : fs::file_type::not_found;
}

// Follows a last link and describes its target, so a dangling link has no facts; factsOfEntry
// describes the link itself.
std::optional<files::FileFacts> FakePlanSystem::factsOf(const fs::path& path) const {
  return factsAlong(walk(workingFolder(), path, true));
}

std::optional<files::FileFacts> FakePlanSystem::factsOfEntry(const fs::path& path) const {
  return factsAlong(walk(workingFolder(), path, false));
}

// Names a folder by its mount and the folded path below it, so two spellings of one folder give
// equal places. Searching from the end finds the innermost mount.
std::optional<files::CaseBlindPlace> FakePlanSystem::caseBlindPlaceOf(
    const fs::path& folder) const {
  const auto way = walk(workingFolder(), folder, true);
  if (!way || way->back().node->type != fs::file_type::directory) return std::nullopt;
  const auto mount = std::find_if(way->rbegin(), way->rend(),
                                  [](const Step& step) { return step.node->caseBlindRoot; });
  if (mount == way->rend()) return std::nullopt;
  files::CaseBlindPlace place{{1, mount->node->inode}, {}};
  // base() of the reverse iterator is the step just after the mount, so the mount's own name is
  // left out and the mount itself gives an empty below.
  for (auto step = mount.base(); step != way->end(); ++step) {
    place.below += (place.below.empty() ? "" : "/") + files::foldedName(step->spelled);
  }
  return place;
}

// An empty string means the name can be used, which is also the answer when Windows names are not
// being imitated or the path ends in a slash.
std::string FakePlanSystem::unusableNameReason(const fs::path& path, files::NameUse use) const {
  if (!windowsNames_ || !path.has_filename()) return {};
  return files::windowsUnusableNameReason(path.filename().string(), use);
}

std::string FakePlanSystem::plantedOutputRefusal(const fs::path&, const fs::path& output) const {
  const auto planted = planted_.find(output.lexically_normal().generic_string());
  return planted == planted_.end() ? std::string() : planted->second;
}

}  // namespace rec2txt_testing
