// The test bench for the form, on the platform's neutral interface alone: a
// stand-in for the user that answers every dialog and box the program shows,
// a fixture holding a fresh TForm1 in a scratch working directory, and
// recorder files to convert. The same tests run on every platform
// (platform_driver.h says what each provides to run them).
#ifndef TESTS_WINDOW_FORM_FORM_TEST_SUPPORT_H_
#define TESTS_WINDOW_FORM_FORM_TEST_SUPPORT_H_

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "recorder/record_encoder.h"
#include "tests/support/test_support.h"
#include "tests/window/form/platform_driver.h"
#include "window/Unit1.h"
#include "window/platform/modal.h"

namespace window_testing {

namespace fs = std::filesystem;

// What a dialog or box looked like, in one line:
//   box "<caption>" "<text>" <icon> <buttons>      e.g. box "Warning" "..." no-icon OK+Cancel
//   open dialog "<filters>" / save dialog "<filters>" ext=<default extension>
std::string describe(const platform::ModalRequest& request);

// The dialogs and boxes of the window, as describe() gives them.
inline const std::string kOpenDialog = "open dialog \"Recorder File (*.rec)\"";
inline const std::string kSaveDialog = "save dialog \"Text file; All files\" ext=txt";
inline const std::string kFileErrorBox =
    "box \"File Error\" \"File operation can not Executed\" no-icon OK+Cancel";
inline const std::string kWarningBox =
    "box \"Warning\" \"Can not found 'CONVFILE.TXT'\" no-icon OK+Cancel";
inline const std::string kDropSeveralBox =
    "box \"Drop\" \"Only one file can be converted at a time. Drop a single recorder file.\" "
    "no-icon OK";
inline const std::string kDropNotAFileBox =
    "box \"Drop\" \"Only a file on this computer can be converted. Drop a recorder file, not text "
    "or a web link.\" no-icon OK";
inline const std::string kDropFolderBox =
    "box \"Drop\" \"A folder cannot be converted. Drop a recorder file from inside it.\" no-icon "
    "OK";
// The line that ends every refusal of a command line.
inline const std::string kUsage = "usage: recconvert [FILE]\n";
// The instructions as the window was designed to show them, Label1 to
// Label5: where, their texts, the height in pixels and the weight of their
// fonts, and the size of label they were laid out in.
struct DesignedLabel {
  int left, top;
  const char* text;
  int fontHeight;
  bool bold;
  int width, height;
};
inline constexpr DesignedLabel kDesignedLabels[] = {
    {24, 8, "Convert procedure", 16, true, 149, 20},
    {24, 40, "1. Use 'OPEN FILE' Button to choose recorded file", 13, false, 295, 16},
    {24, 72, "2. It will start convert data automatically", 13, false, 227, 16},
    {24, 104, "3. And save converted data to 'CONVFILE.txt'", 13, false, 266, 16},
    {24, 136, "4. Press 'SAVE AS...' to save  with other filename", 13, false, 285, 16},
};

// The question before a file of that name is replaced.
std::string overwriteQuestion(const std::string& name);
// The application's default error report of that text.
std::string errorReport(const std::string& text);

// How the user answers one dialog or box.
using Answer = std::function<platform::ModalAnswer(const platform::ModalRequest& request)>;

// Confirms a file dialog with this file: picked in the list, or typed (a
// relative name is taken in the dialog's folder). A folder stands for what a
// desktop's own dialog might return instead of opening it.
Answer choose(const fs::path& file);
// Cancels a file dialog or closes a box by neither of its buttons.
Answer cancel();
Answer press(platform::Button button);
// Runs before answering: for a fault the test injects while the program waits.
Answer then(std::function<void()> action, Answer answer);

// Stands in for the person at the screen: every dialog and box the program
// shows is handed to the next queued answer, in order, and described in
// seen(). A dialog with no answer left fails the test and is cancelled.
class FakeUser {
 public:
  FakeUser();
  ~FakeUser();

  FakeUser& will(Answer answer);
  const std::vector<std::string>& seen() const { return seen_; }
  bool answeredAll() const { return answers_.empty(); }

 private:
  platform::ModalAnswer answer(const platform::ModalRequest& request);

  std::deque<Answer> answers_;
  std::vector<std::string> seen_;
  platform::ModalAnswererScope scope_;
};

// While it lives, the program's requests are shown on the screen as the
// platform's own dialogs and boxes, to be answered there (on Qt through
// platform::qt::DialogAnswererScope) even with a FakeUser in place; a
// FakeUser made afterwards answers again.
class OnScreen {
 public:
  OnScreen() : scope_(nullptr) {}

 private:
  platform::ModalAnswererScope scope_;
};

// The progress bar is repainted after every block while it lives, so that a
// test sees each step.
class RepaintEveryBlock {
 public:
  RepaintEveryBlock();
  ~RepaintEveryBlock();
  RepaintEveryBlock(const RepaintEveryBlock&) = delete;
  RepaintEveryBlock& operator=(const RepaintEveryBlock&) = delete;

 private:
  std::chrono::milliseconds previous_;
};

using recorder::encoding::recorderFile;

// A shown TForm1, Idle, in a fresh scratch directory that is the working
// directory; ConvertDir empty as at start. Afterwards the working directory is
// restored and no top-level window may be left open.
class WindowTest : public ::testing::Test {
 protected:
  WindowTest();
  ~WindowTest() override;
  void TearDown() override;

  const fs::path& scratch() const { return scratch_.path(); }
  // A new folder in the scratch directory (its name as text, files/path_text.h).
  fs::path folder(const std::string& name) const;
  // A recorder file of that many records in a folder of its own; returns its path.
  fs::path recorderIn(const std::string& folderName, std::uint64_t records,
                      const std::string& name = "A.REC") const;
  TForm1& form() { return *form_; }

  void clickOpenConvert();
  void clickSaveAs();
  // Runs what the form left for its event loop, as the loop would.
  void runPostedWork();

  bool isIdle() const;
  // The scratch folder's names, sorted (temporary files show up here).
  std::vector<std::string> namesIn(const fs::path& dir) const;
  // Expects the window Idle after converting recorder, an "A.REC" alone in its
  // folder, as a choice in the open dialog leaves it: the working directory and
  // ConvertDir at that folder, and CONVFILE.TXT beside it holding its text.
  void expectConvertedInItsFolder(const fs::path& recorder) const;

  FakeUser user;

 private:
  testing_support::TempDir scratch_;
  fs::path previousDirectory_;
  std::unique_ptr<TForm1> form_;
};

// Where the typical use, start to end, takes place: a scratch folder that is
// the working directory while this lives, holding LOG/A.REC of 500 records
// and an empty OUT.
struct TypicalUseFolders {
  TypicalUseFolders();
  ~TypicalUseFolders();
  TypicalUseFolders(const TypicalUseFolders&) = delete;
  TypicalUseFolders& operator=(const TypicalUseFolders&) = delete;

  const fs::path previousDirectory;
  const testing_support::TempDir scratch;
  const fs::path recorder;
};

fs::path currentDirectory();
std::string readText(const fs::path& path);

// A kind of file a test makes in a folder, by name.
struct FileKind {
  const char* name;
  // Makes it in the folder given; returns its path.
  std::function<fs::path(const fs::path& folder)> make;
  friend void PrintTo(const FileKind& kind, std::ostream* out) { *out << kind.name; }
};

// What this system lets a test make or do beyond what every system does
// (form_test_support_<system>.cpp). Each says whether it can; a test that
// needs what the system lacks skips.

// Files that are not regular files, of the kinds this system has, which the
// window refuses at once, never reading or waiting on them: a FIFO and a
// device on POSIX systems, the device NUL (present in every folder) on Windows.
std::vector<FileKind> filesThatAreNotRegular();
// kinds, then filesThatAreNotRegular().
std::vector<FileKind> withFilesThatAreNotRegular(std::vector<FileKind> kinds);

// Sets an environment variable of this process to a path.
void setEnvironmentVariable(const std::string& name, const fs::path& value);

// Whether another program can shrink the file at path while this one reads
// it: on POSIX systems; Windows keeps it as it is while the file layer holds
// it open, as it opens it without sharing the right to write.
bool openFilesCanBeShrunk(const fs::path& path);

// A FIFO: on POSIX systems; Windows has none in its folders.
bool fifosCanBeMade();
void makeFifo(const fs::path& path);

// Symbolic links: on POSIX systems; MinGW's C++ library makes none on Windows.
bool symbolicLinksCanBeMade();

// While it lives, no file this process writes grows beyond limit bytes: a
// write past it fails as on a full disk. POSIX systems have such a limit
// (RLIMIT_FSIZE, its signal ignored); Windows has none.
class SmallDisk {
 public:
  static bool available();
  explicit SmallDisk(std::uint64_t limit);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

 private:
  std::uint64_t previous_;
};

// A file that can be read in a folder where no file can be created, whoever
// asks: /proc/version on Linux; none on Windows.
std::optional<fs::path> fileInAFolderThatTakesNoFiles();

// How many of the process's descriptors refer to the file at path (POSIX
// systems; called only where fileInAFolderThatTakesNoFiles() has a file).
int descriptorsOpenOn(const fs::path& path);

// POSIX systems only, for the tests that are built there alone.

// The descriptors once the platform has settled: it may open and close some
// of its own in the background (Qt's file dialog lists folders on a thread
// of its own).
std::vector<std::string> settledDescriptors(const std::vector<std::string>& expected);

// The platform opens descriptors of its own the first time a file dialog is
// used and the first time the progress bar is painted (Qt: a folder watcher,
// threads' wake-up events), and keeps them for the program's life. Done once
// here, before a command, so that what the command leaves open shows alone.
void openPlatformsOwnDescriptors(TForm1& form);

}  // namespace window_testing

#endif  // TESTS_WINDOW_FORM_FORM_TEST_SUPPORT_H_
