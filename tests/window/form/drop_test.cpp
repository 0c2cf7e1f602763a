// Files dropped on the window: one recorder file is converted as if chosen
// in the open dialog; anything else changes nothing and is explained in a
// box. The form converts after the drop has returned; the tests run that
// work with runPostedWork().
#include <functional>
#include <memory>
#include <tuple>
#include <utility>
#include <variant>

#include "convert/converter.h"
#include "files/path_text.h"
#include "tests/support/reference_converter.h"
#include "tests/window/form/form_test_support.h"
#include "window/command_line.h"

namespace window_testing {
namespace {

using driver::Dropped;
using platform::Button;

std::vector<Dropped> files(const std::vector<fs::path>& paths) {
  std::vector<Dropped> dropped;
  for (const fs::path& path : paths) dropped.push_back(Dropped::file(path));
  return dropped;
}

class Drop : public WindowTest {
 protected:
  // Drops items on the window and lets it do what the drop asked; true when
  // the drop was taken.
  bool dragAndDrop(const std::vector<Dropped>& items) {
    const bool taken = driver::Drop(form(), items);
    runPostedWork();
    return taken;
  }
};

TEST_F(Drop, OneRecorderFileIsConvertedBesideItselfAndItsFolderRemembered) {
  const fs::path recorder = recorderIn("LOG", 500);
  EXPECT_TRUE(dragAndDrop(files({recorder})));
  EXPECT_TRUE(user.seen().empty());
  expectConvertedInItsFolder(recorder);
}

// Afterwards the window is as a choice in the open dialog leaves it: the
// next dialog opens in the file's folder with its name, and SAVE AS...
// copies its converted file.
// Whatever its name: beyond ASCII, and beyond any one ANSI code page.
TEST_F(Drop, AFileOfAnyNameIsConverted) {
  const fs::path log = folder("\u03a9mega \u0434\u0435\u043d\u044c");
  const fs::path recorder = log / "A.REC";
  testing_support::writeFile(recorder, recorderFile(20));
  EXPECT_TRUE(dragAndDrop(files({recorder})));
  EXPECT_TRUE(user.seen().empty());
  expectConvertedInItsFolder(recorder);
}

TEST_F(Drop, LeavesTheWindowAsTheOpenDialogWould) {
  const fs::path recorder = recorderIn("LOG", 3, "day.rec");
  dragAndDrop(files({recorder}));
  EXPECT_EQ(form().OpenDialog1->FileName, recorder);

  fs::path dialogFolder;
  fs::path dialogName;
  user.will([&](const platform::ModalRequest& request) {
    dialogFolder = std::get<platform::FileDialogRequest>(request).folder;
    dialogName = std::get<platform::FileDialogRequest>(request).fileName;
    return cancel()(request);
  });
  clickOpenConvert();
  EXPECT_EQ(dialogFolder, recorder.parent_path());
  EXPECT_EQ(dialogFolder / dialogName, recorder);

  const fs::path copy = folder("OUT") / "day.txt";
  user.will(choose(copy));
  clickSaveAs();
  EXPECT_EQ(readText(copy), testing_support::referenceConvert(readText(recorder)));
}

TEST_F(Drop, ASecondDropFromAnotherFolderWritesThereAndMovesConvertDir) {
  const fs::path first = recorderIn("LOG1", 2);
  const fs::path second = recorderIn("LOG2", 7);
  dragAndDrop(files({first}));
  dragAndDrop(files({second}));
  EXPECT_EQ(currentDirectory(), second.parent_path());
  EXPECT_EQ(ConvertDir, second.parent_path());
  EXPECT_EQ(readText(first.parent_path() / "CONVFILE.TXT"),
            testing_support::referenceConvert(readText(first)));
  EXPECT_EQ(readText(second.parent_path() / "CONVFILE.TXT"),
            testing_support::referenceConvert(readText(second)));
}

// The file manager waits until the drop returns: it is not held for the
// conversion, nor for a box waiting on the user.
TEST_F(Drop, ReturnsBeforeConvertingOrShowingABox) {
  const fs::path recorder = recorderIn("LOG", 1);
  EXPECT_TRUE(driver::Drop(form(), files({recorder})));
  EXPECT_FALSE(driver::Drop(form(), files({recorder, recorder})));
  EXPECT_TRUE(user.seen().empty());
  EXPECT_TRUE(ConvertDir.empty());
  EXPECT_FALSE(fs::exists(recorder.parent_path() / "CONVFILE.TXT"));

  user.will(press(Button::Ok));
  runPostedWork();
  EXPECT_EQ(ConvertDir, recorder.parent_path());
  EXPECT_TRUE(fs::exists(recorder.parent_path() / "CONVFILE.TXT"));
  EXPECT_EQ(user.seen(), std::vector<std::string>{kDropSeveralBox});
}

TEST_F(Drop, ProgressShowsInPlaceOfTheButtons) {
  const RepaintEveryBlock everyStep;
  constexpr int kRecords = 2 * convert::kRecordsPerBlock + 100;
  std::vector<std::pair<int, bool>> steps;  // position, converting
  const driver::Watch bar = driver::WatchPosition(*form().TrackBar, [&](int position) {
    steps.emplace_back(position, form().TrackBar->Visible() && !form().Button1->Visible() &&
                                     !form().Button2->Visible());
  });
  dragAndDrop(files({recorderIn("LOG", kRecords)}));
  const int block = static_cast<int>(convert::kRecordsPerBlock);
  EXPECT_EQ(steps, (std::vector<std::pair<int, bool>>{
                       {block, true}, {2 * block, true}, {kRecords, true}}));
  EXPECT_EQ(form().TrackBar->Max(), kRecords);
  EXPECT_TRUE(isIdle());
}

// ---------------------------------------------------------------------------
// A dropped file that cannot be converted fails as a choice in the open
// dialog does: the file-error box, the working directory at its folder,
// ConvertDir and every converted file as they were.

class DropUnconvertible : public Drop, public ::testing::WithParamInterface<FileKind> {};

INSTANTIATE_TEST_SUITE_P(Kinds, DropUnconvertible,
                         ::testing::ValuesIn(withFilesThatAreNotRegular({FileKind{
                             "missing", [](const fs::path& f) { return f / "gone.rec"; }}})),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(DropUnconvertible, ShowsTheFileErrorBoxAsTheOpenDialogDoes) {
  const fs::path earlier = recorderIn("before", 2);
  dragAndDrop(files({earlier}));
  const std::string earlierText = readText(earlier.parent_path() / "CONVFILE.TXT");

  const fs::path target = GetParam().make(folder("LOG"));
  user.will(press(Button::Ok));
  EXPECT_TRUE(dragAndDrop(files({target})));
  EXPECT_EQ(user.seen(), std::vector<std::string>{kFileErrorBox});
  EXPECT_EQ(currentDirectory(), target.parent_path());
  EXPECT_EQ(ConvertDir, earlier.parent_path());
  EXPECT_FALSE(fs::exists(scratch() / "LOG/CONVFILE.TXT"));
  EXPECT_EQ(readText(earlier.parent_path() / "CONVFILE.TXT"), earlierText);
  EXPECT_TRUE(isIdle());
}

// A file in a folder that no longer exists: the working directory cannot go
// there, so it stays, and nothing is written where it is.
TEST_F(Drop, FileInAFolderThatIsGoneShowsTheFileErrorBoxAndWritesNothing) {
  const fs::path gone = folder("gone");
  fs::remove(gone);
  user.will(press(Button::Ok));
  dragAndDrop(files({gone / "A.REC"}));
  EXPECT_EQ(user.seen(), std::vector<std::string>{kFileErrorBox});
  EXPECT_EQ(currentDirectory(), scratch());
  EXPECT_TRUE(ConvertDir.empty());
  EXPECT_TRUE(namesIn(scratch()).empty());
  EXPECT_TRUE(isIdle());
}

// As from the dialog: the line on standard error and the box.
TEST_F(Drop, ConvertedFileThatCannotBeCreatedIsReportedAsFromTheDialog) {
  const std::optional<fs::path> unwritable = fileInAFolderThatTakesNoFiles();
  if (!unwritable) GTEST_SKIP() << "no folder here takes no files whoever asks";
  user.will(press(Button::Ok));
  testing::internal::CaptureStderr();
  dragAndDrop(files({*unwritable}));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Cannot open output file.\n");
  EXPECT_EQ(user.seen(), std::vector<std::string>{kFileErrorBox});
  EXPECT_EQ(ConvertDir, unwritable->parent_path());
  EXPECT_TRUE(isIdle());
}

// ---------------------------------------------------------------------------
// Drops the window does not convert: the drop is refused, a box says why,
// and nothing changes.

struct Refused {
  const char* name;
  // The drop, from the scratch directory holding A.REC and B.REC in LOG.
  std::function<std::vector<Dropped>(const fs::path& scratch)> items;
  const std::string* box;
  friend void PrintTo(const Refused& kind, std::ostream* out) { *out << kind.name; }
};

// The drops the window refuses, each with the box that says why.
const Refused kRefused[] = {
    {"two_files",
     [](const fs::path& s) {
       return files({s / "LOG/A.REC", s / "LOG/B.REC"});
     },
     &kDropSeveralBox},
    {"a_file_and_a_web_link",
     [](const fs::path& s) {
       return std::vector<Dropped>{Dropped::file(s / "LOG/A.REC"),
                                   Dropped::webLink("https://example.org/B.REC")};
     },
     &kDropSeveralBox},
    {"web_link",
     [](const fs::path&) {
       return std::vector<Dropped>{Dropped::webLink("https://example.org/LOG/A.REC")};
     },
     &kDropNotAFileBox},
    // A file's path as text is text: what it names is not guessed.
    {"path_as_text",
     [](const fs::path& s) {
       return std::vector<Dropped>{Dropped::text((s / "LOG/A.REC").string())};
     },
     &kDropNotAFileBox},
    {"picture", [](const fs::path&) { return std::vector<Dropped>{Dropped::picture()}; },
     &kDropNotAFileBox},
    {"folder", [](const fs::path& s) { return files({s / "LOG"}); }, &kDropFolderBox},
};

class DropRefused : public Drop, public ::testing::WithParamInterface<Refused> {};

INSTANTIATE_TEST_SUITE_P(Kinds, DropRefused, ::testing::ValuesIn(kRefused),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(DropRefused, IsAnsweredWithABoxThatSaysWhyAndChangesNothing) {
  for (const Dropped& item : GetParam().items(scratch())) {
    if (!driver::ReachesTheForm(item.kind)) GTEST_SKIP() << "the system refuses this drop itself";
  }
  const fs::path earlier = recorderIn("before", 2);
  dragAndDrop(files({earlier}));
  const std::string earlierText = readText(earlier.parent_path() / "CONVFILE.TXT");
  const fs::path earlierChoice = form().OpenDialog1->FileName;
  recorderIn("LOG", 1, "A.REC");
  recorderIn("LOG", 1, "B.REC");

  user.will(press(Button::Ok));
  EXPECT_FALSE(dragAndDrop(GetParam().items(scratch())));
  EXPECT_EQ(user.seen(), std::vector<std::string>{*GetParam().box});
  EXPECT_EQ(currentDirectory(), earlier.parent_path());
  EXPECT_EQ(ConvertDir, earlier.parent_path());
  EXPECT_EQ(form().OpenDialog1->FileName, earlierChoice);
  EXPECT_EQ(readText(earlier.parent_path() / "CONVFILE.TXT"), earlierText);
  EXPECT_EQ(namesIn(scratch() / "LOG"), (std::vector<std::string>{"A.REC", "B.REC"}));
  EXPECT_EQ(namesIn(scratch()), (std::vector<std::string>{"LOG", "before"}));
  EXPECT_TRUE(isIdle());
}

// ---------------------------------------------------------------------------
// A recorder file that is the converted file of its own folder would be
// destroyed by its conversion. Chosen, dropped or named at start-up, it gets
// the file-error box and stays as it is, with nothing else changed.

enum class GivenBy { chosen, dropped, command_line };

// Each made in the folder; its path is the name it is given by.
std::vector<FileKind> convertedFileItself() {
  std::vector<FileKind> kinds{
      {"named_CONVFILE_TXT",
       [](const fs::path& f) {
         testing_support::writeFile(f / "CONVFILE.TXT", recorderFile(3));
         return f / "CONVFILE.TXT";
       }},
      {"named_in_another_case",
       [](const fs::path& f) {
         testing_support::writeFile(f / "ConvFile.txt", recorderFile(3));
         return f / "ConvFile.txt";
       }},
      {"hard_link_to_it",
       [](const fs::path& f) {
         testing_support::writeFile(f / "CONVFILE.TXT", recorderFile(3));
         fs::create_hard_link(f / "CONVFILE.TXT", f / "day1.rec");
         return f / "day1.rec";
       }},
  };
  if (symbolicLinksCanBeMade()) {
    kinds.push_back({"symbolic_link_to_it", [](const fs::path& f) {
                       testing_support::writeFile(f / "CONVFILE.TXT", recorderFile(3));
                       fs::create_symlink("CONVFILE.TXT", f / "day1.rec");
                       return f / "day1.rec";
                     }});
  }
  return kinds;
}

std::string givenByName(GivenBy by) {
  switch (by) {
    case GivenBy::chosen: return "chosen";
    case GivenBy::dropped: return "dropped";
    case GivenBy::command_line: return "command_line";
  }
  return "?";
}

void PrintTo(GivenBy by, std::ostream* out) { *out << givenByName(by); }

class OntoItself : public Drop,
                   public ::testing::WithParamInterface<std::tuple<GivenBy, FileKind>> {};

INSTANTIATE_TEST_SUITE_P(Ways, OntoItself,
                         ::testing::Combine(::testing::Values(GivenBy::chosen, GivenBy::dropped,
                                                              GivenBy::command_line),
                                            ::testing::ValuesIn(convertedFileItself())),
                         [](const auto& info) {
                           return givenByName(std::get<0>(info.param)) + "_" +
                                  std::get<1>(info.param).name;
                         });

TEST_P(OntoItself, IsRefusedWithTheFileErrorBoxAndLeftUntouched) {
  const auto& [by, itself] = GetParam();
  const fs::path log = folder("LOG");
  const fs::path given = itself.make(log);
  const std::string bytes = readText(given);
  const std::vector<std::string> names = namesIn(log);

  switch (by) {
    case GivenBy::chosen:
      user.will(choose(given)).will(press(Button::Ok));
      clickOpenConvert();
      break;
    case GivenBy::dropped:
      user.will(press(Button::Ok));
      dragAndDrop(files({given}));
      break;
    case GivenBy::command_line:
      user.will(press(Button::Ok));
      form().TakeDroppedFiles({ReadCommandLine({"recconvert", files::utf8Of(given)}).file});
      runPostedWork();
      break;
  }
  EXPECT_EQ(user.seen().back(), kFileErrorBox);
  EXPECT_EQ(readText(given), bytes);
  EXPECT_EQ(namesIn(log), names);
  EXPECT_TRUE(ConvertDir.empty());
  EXPECT_TRUE(isIdle());
}

}  // namespace
}  // namespace window_testing
