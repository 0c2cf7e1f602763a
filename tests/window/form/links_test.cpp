// OPEN / CONVERT and SAVE AS... where another user may have planted a
// symbolic link at the name written, and the permission bits of the files
// the two commands create.
//
// A link at CONVFILE.TXT or at the copy's name is followed only when every
// link on the way is the user's own or root's, and never to create what it
// names: otherwise whoever can write the folder could send the text over any
// file the user may write. A new file is readable by no more people than the
// file it is made from. Giving a link to another user (lchown) needs root, as
// in CI; those cases skip without it, saying so.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/faults/fault_support.h"
#include "tests/support/reference_converter.h"
#include "tests/window/form/form_test_support.h"

namespace window_testing {
namespace {

using faults::openDescriptors;
using faults::snapshot;
using platform::Button;
using testing_support::referenceConvert;
using testing_support::writeFile;

constexpr uid_t kAnotherUser = 65534;  // "nobody"
const char* const kNeedsRoot = "giving a link to another user (lchown) needs root";

bool isRoot() { return ::geteuid() == 0; }

// A link to target at `at`, made as if by another user: links belong to
// whoever made them.
void plantAsAnotherUser(const fs::path& target, const fs::path& at) {
  fs::create_symlink(target, at);
  ASSERT_EQ(::lchown(at.c_str(), kAnotherUser, kAnotherUser), 0)
      << at << ": " << std::strerror(errno);
}

std::string octal(unsigned mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", mode);
  return text;
}

// The permission bits of the file at path, in octal as chmod takes them.
std::string modeOf(const fs::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return "missing";
  return octal(status.st_mode & 07777);
}

void setMode(const fs::path& path, unsigned mode) {
  fs::permissions(path, static_cast<fs::perms>(mode), fs::perm_options::replace);
}

// The process's umask while it lives: the bits of a new file depend on it.
class Umask {
 public:
  explicit Umask(mode_t mask) : previous_(::umask(mask)) {}
  ~Umask() { ::umask(previous_); }
  Umask(const Umask&) = delete;
  Umask& operator=(const Umask&) = delete;

 private:
  mode_t previous_;
};

// ---------------------------------------------------------------------------
// Links at the name written.

// What a link at an output's name may lead to, in a scratch folder laid out
// as the fixture below makes it: "elsewhere" holds victim.txt, a file of the
// user's that the planter could not write, and mine.txt, an earlier text the
// user's own link leads to.
struct PlantedLink {
  const char* name;
  bool byAnotherUser;  // some link on the way is another user's: needs root
  // Makes the link at `at` (in a folder beside "elsewhere").
  std::function<void(const fs::path& at, const fs::path& elsewhere)> plant;
  bool leadsToAFile;  // the links end at a file, which the window asks before replacing
  // The file in "elsewhere" that gets the text; null where the link is refused.
  const char* writtenTo;
  friend void PrintTo(const PlantedLink& link, std::ostream* out) { *out << link.name; }
};

const PlantedLink kPlantedLinks[] = {
    {"AnotherUsersLinkToAFile", true,
     [](const fs::path& at, const fs::path& elsewhere) {
       plantAsAnotherUser(elsewhere / "victim.txt", at);
     },
     true, nullptr},
    // Following it would create a file wherever the planter chose.
    {"AnotherUsersLinkToNothing", true,
     [](const fs::path& at, const fs::path& elsewhere) {
       plantAsAnotherUser(elsewhere / "missing.txt", at);
     },
     false, nullptr},
    // Not even the user's own link is followed to create its target, as cp
    // refuses to write through a dangling link.
    {"OwnLinkToNothing", false,
     [](const fs::path& at, const fs::path&) {
       fs::create_symlink("../elsewhere/missing.txt", at);
     },
     false, nullptr},
    // The owner of every link on the way counts, not the first one's alone.
    {"OwnLinkToAnotherUsersLink", true,
     [](const fs::path& at, const fs::path& elsewhere) {
       plantAsAnotherUser("victim.txt", elsewhere / "relay.txt");
       fs::create_symlink(elsewhere / "relay.txt", at);
     },
     true, nullptr},
    // Also a link met inside a link's text: a folder on its way.
    {"OwnLinkThroughAnotherUsersFolderLink", true,
     [](const fs::path& at, const fs::path& elsewhere) {
       plantAsAnotherUser(elsewhere, elsewhere.parent_path() / "door");
       fs::create_symlink("../door/victim.txt", at);
     },
     true, nullptr},
    // The user's own link (root's, run as root) still leads the text on, and
    // stays a link.
    {"OwnLinkToAFile", false,
     [](const fs::path& at, const fs::path&) { fs::create_symlink("../elsewhere/mine.txt", at); },
     true, "mine.txt"},
};

std::string caseName(const ::testing::TestParamInfo<PlantedLink>& info) { return info.param.name; }

// LOG holds a recorder file and OUT is where copies go; both may be written
// by every user, as a shared folder is, so another user could have put a
// link in either.
class LinkTest : public WindowTest, public ::testing::WithParamInterface<PlantedLink> {
 protected:
  LinkTest() {
    writeFile(recorder_, recorderFile(2));  // a short text keeps a failure's snapshot legible
    writeFile(elsewhere_ / "victim.txt", "the user's own notes\n");
    setMode(elsewhere_ / "victim.txt", 0600);
    writeFile(elsewhere_ / "mine.txt", "an earlier text\r\n");
    for (const fs::path& shared : {log_, out_}) setMode(shared, 0777);
    openPlatformsOwnDescriptors(form());
  }

  void SetUp() override {
    if (GetParam().byAnotherUser && !isRoot()) GTEST_SKIP() << kNeedsRoot;
  }

  bool refused() const { return GetParam().writtenTo == nullptr; }

  // The scratch folder as the command should leave it: as it is now, but for
  // the file the link leads to, which holds text where the link is followed.
  std::map<std::string, std::string> expectedAfterwards(const std::string& text) const {
    std::map<std::string, std::string> expected = snapshot(scratch());
    if (!refused()) expected[std::string("elsewhere/") + GetParam().writtenTo] = "file: " + text;
    return expected;
  }

  const fs::path log_ = folder("LOG");
  const fs::path out_ = folder("OUT");
  const fs::path elsewhere_ = folder("elsewhere");
  const fs::path recorder_ = log_ / "A.REC";
};

// A refused converted file is reported as any that cannot be created: the
// line on standard error, then the file-error box.
using LinkAtTheConvertedFile = LinkTest;

INSTANTIATE_TEST_SUITE_P(Links, LinkAtTheConvertedFile, ::testing::ValuesIn(kPlantedLinks),
                         caseName);

TEST_P(LinkAtTheConvertedFile, IsFollowedOnlyWhenTheUsersOwnAndLeadingToAFile) {
  ASSERT_NO_FATAL_FAILURE(GetParam().plant(log_ / "CONVFILE.TXT", elsewhere_));
  const auto expected = expectedAfterwards(referenceConvert(readText(recorder_)));

  std::vector<std::string> expectedSeen{kOpenDialog};
  user.will(choose(recorder_));
  if (refused()) {
    user.will(press(Button::Ok));
    expectedSeen.push_back(kFileErrorBox);
  }
  const std::vector<std::string> descriptors = openDescriptors();
  testing::internal::CaptureStderr();
  clickOpenConvert();
  const std::string standardError = testing::internal::GetCapturedStderr();

  EXPECT_EQ(user.seen(), expectedSeen);
  EXPECT_EQ(standardError, refused() ? "Cannot open output file.\n" : "");
  EXPECT_EQ(snapshot(scratch()), expected)
      << "a file written through the link or created at its target, or the link replaced";
  EXPECT_EQ(ConvertDir, log_);
  EXPECT_TRUE(isIdle());
  EXPECT_EQ(settledDescriptors(descriptors), descriptors) << "a folder or file left open";
}

// A refused copy is reported as any destination that cannot be created.
using LinkAtTheCopysName = LinkTest;

INSTANTIATE_TEST_SUITE_P(Links, LinkAtTheCopysName, ::testing::ValuesIn(kPlantedLinks), caseName);

TEST_P(LinkAtTheCopysName, IsFollowedOnlyWhenTheUsersOwnAndLeadingToAFile) {
  user.will(choose(recorder_));
  clickOpenConvert();
  const fs::path destination = out_ / "day1.txt";
  ASSERT_NO_FATAL_FAILURE(GetParam().plant(destination, elsewhere_));
  const auto expected = expectedAfterwards(readText(log_ / "CONVFILE.TXT"));

  std::vector<std::string> expectedSeen{kOpenDialog, kSaveDialog};
  user.will(choose(destination));
  if (GetParam().leadsToAFile) {
    user.will(press(Button::Ok));
    expectedSeen.push_back(overwriteQuestion("day1.txt"));
  }
  if (refused()) {
    user.will(press(Button::Ok));
    expectedSeen.push_back(errorReport("Cannot create file " + destination.string() + "."));
  }
  const std::vector<std::string> descriptors = openDescriptors();
  clickSaveAs();

  EXPECT_EQ(user.seen(), expectedSeen);
  EXPECT_EQ(snapshot(scratch()), expected)
      << "a file written through the link or created at its target, or the link replaced";
  EXPECT_TRUE(isIdle());
  EXPECT_EQ(settledDescriptors(descriptors), descriptors) << "a folder or file left open";
}

// The copy's source is a name the program picks, in a folder others may
// write: another user's link put there after the conversion is not read, so
// the copy cannot hand the user's own private files to a name anyone reads.
TEST_F(WindowTest, SaveAsReadsNoOtherUsersLinkAtTheConvertedFile) {
  if (!isRoot()) GTEST_SKIP() << kNeedsRoot;
  const fs::path log = folder("LOG");
  const fs::path out = folder("OUT");
  const fs::path secret = folder("private") / "secret.txt";
  writeFile(secret, "the user's own secret\n");
  setMode(secret, 0600);
  writeFile(log / "A.REC", recorderFile(2));
  setMode(log, 0777);
  user.will(choose(log / "A.REC"));
  clickOpenConvert();
  fs::remove(log / "CONVFILE.TXT");
  plantAsAnotherUser(secret, log / "CONVFILE.TXT");

  user.will(choose(out / "day1.txt")).will(press(Button::Ok));
  clickSaveAs();
  EXPECT_EQ(user.seen(),
            (std::vector<std::string>{
                kOpenDialog, kSaveDialog,
                errorReport("Cannot open file " + (log / "CONVFILE.TXT").string() + ".")}));
  EXPECT_TRUE(fs::is_empty(out));
  EXPECT_TRUE(isIdle());
}

// ---------------------------------------------------------------------------
// Files another user planted at the names written: the text reaches no one
// through them who could not read the file it is made from.

// A file of another user's, as if they had made it in a shared folder.
void plantFileAsAnotherUser(const fs::path& at) {
  writeFile(at, "planted\n");
  ASSERT_EQ(::chown(at.c_str(), kAnotherUser, kAnotherUser), 0)
      << at << ": " << std::strerror(errno);
  setMode(at, 0666);
}

TEST_F(WindowTest, APlantedFileGetsNoTextItsOwnerCouldNotRead) {
  if (!isRoot()) GTEST_SKIP() << "giving a file to another user (chown) needs root";
  const fs::path log = folder("LOG");
  const fs::path out = folder("OUT");
  for (const fs::path& shared : {log, out}) setMode(shared, 01777);
  writeFile(log / "A.REC", recorderFile(2));
  setMode(log / "A.REC", 0600);
  plantFileAsAnotherUser(log / "CONVFILE.TXT");

  user.will(choose(log / "A.REC")).will(press(Button::Ok));
  testing::internal::CaptureStderr();
  clickOpenConvert();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Cannot open output file.\n");
  EXPECT_EQ(user.seen(), (std::vector<std::string>{kOpenDialog, kFileErrorBox}));
  EXPECT_EQ(readText(log / "CONVFILE.TXT"), "planted\n");
  EXPECT_EQ(modeOf(log / "CONVFILE.TXT"), "0666");

  // Converted where nothing was planted, the copy meets another planted file.
  fs::remove(log / "CONVFILE.TXT");
  user.will(choose(log / "A.REC"));
  clickOpenConvert();
  plantFileAsAnotherUser(out / "day1.txt");
  user.will(choose(out / "day1.txt")).will(press(Button::Ok)).will(press(Button::Ok));
  clickSaveAs();
  EXPECT_EQ(user.seen(),
            (std::vector<std::string>{
                kOpenDialog, kFileErrorBox, kOpenDialog, kSaveDialog, overwriteQuestion("day1.txt"),
                errorReport("Cannot create file " + (out / "day1.txt").string() + ".")}));
  EXPECT_EQ(readText(out / "day1.txt"), "planted\n");
  EXPECT_TRUE(isIdle());
}

// ---------------------------------------------------------------------------
// Permission bits of the files created.

struct ModeCase {
  const char* name;
  mode_t umask;
  unsigned recorder;  // the recorder file's mode
  unsigned made;      // CONVFILE.TXT's, and then a new copy's of it
  friend void PrintTo(const ModeCase& c, std::ostream* out) { *out << c.name; }
};

class NewFileModes : public WindowTest, public ::testing::WithParamInterface<ModeCase> {};

INSTANTIATE_TEST_SUITE_P(
    Modes, NewFileModes,
    ::testing::Values(ModeCase{"OwnerOnly", 022, 0600, 0600},
                      ModeCase{"GroupMayRead", 022, 0640, 0640},
                      // The owner may write the text, to replace it on the next run.
                      ModeCase{"ReadOnlyForAllGetsTheOwnersWrite", 022, 0444, 0644},
                      // Text is no program.
                      ModeCase{"ExecuteBitsLeftOut", 022, 0750, 0640},
                      ModeCase{"UmaskTakesGroupWriteAway", 022, 0660, 0640},
                      // The process's own umask, whatever it is.
                      ModeCase{"AnotherUmask", 077, 0640, 0600}),
    [](const auto& info) { return std::string(info.param.name); });

// The copy takes the converted file's bits, as cp does.
TEST_P(NewFileModes, TheConvertedFileAndANewCopyTakeTheRecorderFilesBits) {
  const Umask umask(GetParam().umask);
  const fs::path recorder = recorderIn("LOG", 20);
  setMode(recorder, GetParam().recorder);
  const fs::path copy = folder("OUT") / "day1.txt";
  user.will(choose(recorder)).will(choose(copy));
  clickOpenConvert();
  clickSaveAs();

  EXPECT_EQ(user.seen(), (std::vector<std::string>{kOpenDialog, kSaveDialog}));
  EXPECT_EQ(modeOf(recorder.parent_path() / "CONVFILE.TXT"), octal(GetParam().made));
  EXPECT_EQ(modeOf(copy), octal(GetParam().made));
  EXPECT_EQ(readText(copy), referenceConvert(readText(recorder)));
}

using FileModes = WindowTest;

// A file replaced keeps its own mode, but for the read bits of the people
// the file it is made from keeps out; a new copy then takes the bits the
// converted file kept, not the recorder file's.
TEST_F(FileModes, ReplacedFilesKeepTheirOwnButNoMoreReadersAndANewCopyTakesTheConvertedFiles) {
  const Umask umask(022);
  const fs::path recorder = recorderIn("LOG", 20);
  setMode(recorder, 0640);
  const fs::path converted = recorder.parent_path() / "CONVFILE.TXT";
  writeFile(converted, "an earlier conversion\r\n");
  setMode(converted, 0664);
  const fs::path earlierCopy = folder("OUT") / "day1.txt";
  writeFile(earlierCopy, "an earlier copy\r\n");
  setMode(earlierCopy, 0666);
  const fs::path newCopy = scratch() / "OUT/day2.txt";

  user.will(choose(recorder))
      .will(choose(earlierCopy))
      .will(press(Button::Ok))
      .will(choose(newCopy));
  clickOpenConvert();
  clickSaveAs();
  clickSaveAs();

  EXPECT_EQ(user.seen(), (std::vector<std::string>{kOpenDialog, kSaveDialog,
                                                   overwriteQuestion("day1.txt"), kSaveDialog}));
  const std::string text = referenceConvert(readText(recorder));
  EXPECT_EQ(readText(converted), text);
  EXPECT_EQ(modeOf(converted), "0660");  // others may not read the recorder file
  EXPECT_EQ(readText(earlierCopy), text);
  EXPECT_EQ(modeOf(earlierCopy), "0662");  // nor the converted file
  EXPECT_EQ(readText(newCopy), text);
  EXPECT_EQ(modeOf(newCopy), "0640");
}

}  // namespace
}  // namespace window_testing
