/*
 * Makes a card image in a scratch directory, formats it, mounts it through FUSE and takes it all
 * down again. mount() first checks for root, the device and the tools, then records the mount
 * point and the loop device in the card as it goes, so that an early return lets the destructor
 * undo the steps done so far. The external programs run through runProcess, and the text of a
 * failed step ends up in whyNot.
 */
#include "tests/support/removable_media.h"

#include <sys/statfs.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/process.h"

namespace testing_support {
namespace {

namespace fs = std::filesystem;

constexpr long kFuseMagic = 0x65735546;

bool run(const std::string& program, const std::vector<std::string>& args, std::string& whyNot) {
  const ProcessResult result = runProcess(program, args);
  if (result.exitStatus == 0) return true;
  whyNot = program + " failed: " + result.err + result.out;
  return false;
}

// mount.exfat-fuse and fusefat return once the daemon runs, which may be a
// moment before the mount is in place.
bool mounted(const fs::path& at) {
  for (int tries = 0; tries < 200; ++tries) {
    struct statfs fileSystem {};
    // Before the mount is in place statfs succeeds on the bare directory, so the file system's
    // type decides. 200 tries 10 ms apart wait about two seconds.
    if (::statfs(at.c_str(), &fileSystem) == 0 && fileSystem.f_type == kFuseMagic) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace

const char* nameOf(MountedCard::Kind kind) {
  return kind == MountedCard::Kind::ExFat ? "exFAT" : "FAT";
}

std::unique_ptr<MountedCard> MountedCard::mount(Kind kind, std::string& whyNot,
                                                std::optional<uid_t> owner) {
  if (::geteuid() != 0) {
    whyNot = "mounting a card image through FUSE needs root";
    return nullptr;
  }
  if (::access("/dev/fuse", R_OK | W_OK) != 0) {
    whyNot = "no /dev/fuse here";
    return nullptr;
  }
  const char* const tools[] = {"/usr/sbin/mkfs.exfat", "/usr/sbin/mount.exfat-fuse",
                               "/usr/sbin/mkfs.vfat", "/usr/bin/fusefat", "/usr/sbin/losetup"};
  for (const char* tool : tools) {
    if (::access(tool, X_OK) != 0) {
      whyNot = std::string(tool) + " is missing (scripts/install-deps.sh installs it)";
      return nullptr;
    }
  }
  // The constructor is private, which rules out make_unique.
  std::unique_ptr<MountedCard> card(new MountedCard());
  const fs::path image = card->scratch_ / "card.img";
  // Set before anything is mounted; after an early failure the destructor's umount fails too, and
  // its message is dropped.
  card->root_ = card->scratch_ / "card";
  fs::create_directory(card->root_);
  writeFile(image, std::string());
  fs::resize_file(image, 64 << 20);  // sparse: nothing written but what the file system writes
  const std::string ids =
      owner ? "uid=" + std::to_string(*owner) + ",gid=" + std::to_string(*owner) : std::string();
  if (kind == Kind::ExFat) {
    if (!run("/usr/sbin/mkfs.exfat", {image.string()}, whyNot)) return nullptr;
    const ProcessResult loop = runProcess("/usr/sbin/losetup", {"-f", "--show", image.string()});
    if (loop.exitStatus != 0) {
      whyNot = "losetup failed: " + loop.err;
      return nullptr;
    }
    // --show prints the device's name and a line break, which is cut off. Kept before mounting, so
    // that a failed mount still detaches the device.
    card->loopDevice_ = loop.out.substr(0, loop.out.find('\n'));
    std::vector<std::string> args{card->loopDevice_, card->root_.string()};
    if (owner) args.insert(args.begin(), {"-o", ids});
    if (!run("/usr/sbin/mount.exfat-fuse", args, whyNot)) return nullptr;
  } else {
    if (!run("/usr/sbin/mkfs.vfat", {image.string()}, whyNot)) return nullptr;
    if (!run("/usr/bin/fusefat",
             {"-o", owner ? "rw+," + ids : "rw+", image.string(), card->root_.string()}, whyNot)) {
      return nullptr;
    }
  }
  if (!mounted(card->root_)) {
    whyNot = std::string(nameOf(kind)) + " card image did not appear mounted";
    return nullptr;
  }
  return card;
}

MountedCard::~MountedCard() {
  std::string ignored;
  // The order matters: unmount, detach the loop device, and then, after this body, scratch_
  // removes the image and the mount point.
  if (!root_.empty()) run("/usr/bin/umount", {root_.string()}, ignored);
  if (!loopDevice_.empty()) run("/usr/sbin/losetup", {"-d", loopDevice_}, ignored);
}

}  // namespace testing_support
