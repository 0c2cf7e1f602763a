// A recorder card for the tests: a FAT or exFAT file system made in an image
// file and mounted through FUSE (exfat-fuse on a loop device, fusefat), as
// operators' cards are read on machines whose kernel has neither. Needs
// root, /dev/fuse and the tools scripts/install-deps.sh installs; where any
// is missing, mount() says why and the test skips.
#ifndef TESTS_SUPPORT_REMOVABLE_MEDIA_H_
#define TESTS_SUPPORT_REMOVABLE_MEDIA_H_

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "tests/support/test_support.h"

namespace testing_support {

class MountedCard {
 public:
  enum class Kind { ExFat, Fat };

  // A fresh card of kind, its files shown as owner's where given (a card
  // mounted for a user), else root's. Nothing, with whyNot set, where it
  // cannot be made here.
  static std::unique_ptr<MountedCard> mount(Kind kind, std::string& whyNot,
                                            std::optional<uid_t> owner = std::nullopt);
  ~MountedCard();
  MountedCard(const MountedCard&) = delete;
  MountedCard& operator=(const MountedCard&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path operator/(const std::string& name) const { return root_ / name; }

 private:
  MountedCard() = default;

  TempDir scratch_;  // the image and the mount point
  std::filesystem::path root_;
  std::string loopDevice_;  // exFAT's, which exfat-fuse needs a block device for
};

const char* nameOf(MountedCard::Kind kind);

}  // namespace testing_support

#endif  // TESTS_SUPPORT_REMOVABLE_MEDIA_H_
