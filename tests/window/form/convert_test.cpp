// "OPEN / CONVERT": the open dialog, the converted file, ConvertDir, the
// working directory, the progress bar, and every failure after the choice.
#include <cstdio>
#include <functional>
#include <system_error>
#include <utility>
#include <variant>

#include "convert/converter.h"
#include "tests/support/reference_converter.h"
#include "tests/window/form/form_test_support.h"

namespace window_testing {
namespace {

using platform::Button;

using Convert = WindowTest;

TEST_F(Convert, WritesTheConvertedFileBesideTheRecorderFileAndRemembersTheFolder) {
  const fs::path recorder = recorderIn("LOG", 500);
  // The answer is queued before the click because the dialog opens and is answered inside
  // clickOpenConvert().
  user.will(choose(recorder));
  clickOpenConvert();

  // seen() gathers dialogs and boxes in order over the whole test, so a single entry also shows
  // that a successful conversion puts up no message.
  EXPECT_EQ(user.seen(), std::vector<std::string>{kOpenDialog});
  expectConvertedInItsFolder(recorder);
}

TEST_F(Convert, ShippedSampleGivesItsKnownText) {
  const fs::path sample = folder("samples") / "sample.rec";
  // The sample is copied out of the source tree first, because a conversion writes CONVFILE.TXT
  // beside its input.
  fs::copy_file(fs::path(PROJECT_SOURCE_DIR) / "samples/sample.rec", sample);
  user.will(choose(sample));
  clickOpenConvert();
  // The expected text is a stored file instead of referenceConvert(), so this check does not lean
  // on the reference converter being right.
  EXPECT_EQ(readText(sample.parent_path() / "CONVFILE.TXT"),
            readText(fs::path(PROJECT_SOURCE_DIR) / "tests/data/sample.txt"));
}

TEST_F(Convert, OpenDialogStartsInTheWorkingDirectoryAndListsRecorderFiles) {
  fs::path startedIn;
  // An answer can be a callable that takes the request. This one notes the folder, then passes the
  // request on to cancel() so that no conversion follows. std::get throws if the request is not
  // for a file dialog.
  user.will([&](const platform::ModalRequest& request) {
    startedIn = std::get<platform::FileDialogRequest>(request).folder;
    return cancel()(request);
  });
  clickOpenConvert();
  EXPECT_EQ(startedIn, scratch());
  EXPECT_EQ(user.seen(), std::vector<std::string>{kOpenDialog});
}

TEST_F(Convert, CancellingTheDialogChangesNothing) {
  const fs::path earlier = recorderIn("LOG", 3);
  // The answers are used up in order: the first click converts, the second one cancels.
  user.will(choose(earlier)).will(cancel());
  clickOpenConvert();
  const std::string converted = readText(earlier.parent_path() / "CONVFILE.TXT");
  const fs::path elsewhere = folder("elsewhere");
  // Moving to an empty folder away from LOG lets the checks below tell an untouched working
  // directory from one that was set back to ConvertDir, and would expose a file written there.
  fs::current_path(elsewhere);

  clickOpenConvert();
  EXPECT_EQ(ConvertDir, earlier.parent_path());
  EXPECT_EQ(currentDirectory(), elsewhere);
  EXPECT_EQ(readText(earlier.parent_path() / "CONVFILE.TXT"), converted);
  EXPECT_TRUE(namesIn(elsewhere).empty());
  EXPECT_TRUE(isIdle());
}

TEST_F(Convert, TypedNameIsTakenInTheDialogsFolder) {
  const fs::path recorder = recorderIn(".", 2, "day.rec");
  user.will(choose("day.rec"));
  clickOpenConvert();
  // Paths compare element by element, so a "." left in the path by recorderIn(".") has to go
  // first: x/./day.rec becomes x/day.rec.
  EXPECT_EQ(form().OpenDialog1->FileName, recorder.lexically_normal());
  EXPECT_TRUE(fs::exists(scratch() / "CONVFILE.TXT"));
}

TEST_F(Convert, ASecondRunFromAnotherFolderWritesThereAndMovesConvertDir) {
  const fs::path first = recorderIn("LOG1", 2);
  // The record counts differ, 2 against 7, so the two converted texts differ too and a mix-up
  // between the folders cannot pass. Both files are read after the second run, which shows that it
  // left the first one alone.
  const fs::path second = recorderIn("LOG2", 7);
  user.will(choose(first)).will(choose(second));
  clickOpenConvert();
  clickOpenConvert();
  EXPECT_EQ(ConvertDir, second.parent_path());
  EXPECT_EQ(readText(first.parent_path() / "CONVFILE.TXT"),
            testing_support::referenceConvert(readText(first)));
  EXPECT_EQ(readText(second.parent_path() / "CONVFILE.TXT"),
            testing_support::referenceConvert(readText(second)));
}

TEST_F(Convert, ReplacesAnEarlierConvertedFileEntirely) {
  const fs::path recorder = recorderIn("LOG", 1);
  // The old file is far longer than the text of one record. If the conversion wrote over it
  // without dropping the old length, a tail of x would remain and the comparison would fail.
  testing_support::writeFile(recorder.parent_path() / "CONVFILE.TXT", std::string(100'000, 'x'));
  user.will(choose(recorder));
  clickOpenConvert();
  EXPECT_EQ(readText(recorder.parent_path() / "CONVFILE.TXT"),
            testing_support::referenceConvert(readText(recorder)));
}

// ---------------------------------------------------------------------------
// The progress bar. Repainting at every block shows each step the converter
// reports.

class Progress : public Convert {
 protected:
  // As a member it is in force for the whole of each test in this fixture. Without it a step could
  // pass unpainted and the lists of positions below would not be exact.
  const RepaintEveryBlock everyStep_;

  struct Step {
    int position;
    int maximum;
    bool converting;  // buttons hidden, bar shown
    // EXPECT_EQ on two vectors of Step needs this comparison.
    friend bool operator==(const Step&, const Step&) = default;
  };

  // Converts a file of n records and returns the bar's positions on the way.
  std::vector<Step> convertWatchingTheBar(std::uint64_t records) {
    // The callback below keeps a reference to this vector. It is declared before the watch so that
    // the watch is destroyed first.
    std::vector<Step> steps;
    // Visibility and maximum are sampled inside the callback, while the conversion runs, because
    // the bar is hidden again by the time the click returns.
    const driver::Watch bar = driver::WatchPosition(*form().TrackBar, [&](int position) {
      steps.push_back(
          {position, form().TrackBar->Max(),
           form().TrackBar->Visible() && !form().Button1->Visible() && !form().Button2->Visible()});
    });
    user.will(choose(recorderIn("LOG", records)));
    clickOpenConvert();
    return steps;
  }
};

TEST_F(Progress, AdvancesToTheRecordCountAsBlocksAreWrittenThenHides) {
  // Two full blocks and a remainder of 100 records, so three steps are expected: one block, two
  // blocks, then the exact record count and not three blocks.
  constexpr int kRecords = 2 * convert::kRecordsPerBlock + 100;
  const std::vector<Step> steps = convertWatchingTheBar(kRecords);
  const int block = static_cast<int>(convert::kRecordsPerBlock);
  EXPECT_EQ(steps,
            (std::vector<Step>{
                {block, kRecords, true}, {2 * block, kRecords, true}, {kRecords, kRecords, true}}));
  // Hiding the bar does not reset it: the last position can still be read.
  EXPECT_EQ(form().TrackBar->Position(), kRecords);
  EXPECT_TRUE(isIdle());
}

// Closing the window while it converts stops the conversion: no box, the
// earlier converted file as it was, no temporary file, and the window closed
// once the command has ended.
TEST_F(Progress, ClosingTheWindowStopsTheConversionAndKeepsTheEarlierFile) {
  // Four blocks leave work to do after the first step, so a conversion that ignored the close
  // would report more steps.
  const fs::path recorder = recorderIn("LOG", 4 * convert::kRecordsPerBlock);
  testing_support::writeFile(recorder.parent_path() / "CONVFILE.TXT", "earlier\r\n");
  int steps = 0;
  const driver::Watch bar = driver::WatchPosition(*form().TrackBar, [&](int) {
    // Close() is called from within the running conversion, which is still on the call stack. It
    // therefore returns false here, and the window goes away later.
    if (++steps == 1) {
      EXPECT_FALSE(form().Close()) << "closed before the conversion stopped";
    }
  });
  user.will(choose(recorder));
  clickOpenConvert();
  // Work posted during the command has to run before the checks, the last of which expects the
  // window to be gone.
  runPostedWork();

  // The count stays at one of four possible steps, so no further block was reported after the
  // close.
  EXPECT_EQ(steps, 1);
  EXPECT_EQ(user.seen(), std::vector<std::string>{kOpenDialog});
  EXPECT_EQ(readText(recorder.parent_path() / "CONVFILE.TXT"), "earlier\r\n");
  EXPECT_EQ(namesIn(recorder.parent_path()), (std::vector<std::string>{"A.REC", "CONVFILE.TXT"}));
  EXPECT_FALSE(form().Visible());
}

TEST_F(Progress, HeaderOnlyFileShowsAnEmptyRangeAndWritesTheHeaderLine) {
  // No range has this maximum, so a bar that is not shown at all cannot be mistaken for one shown
  // with maximum 0.
  int maximumWhenShown = -1;
  const driver::Watch shown =
      driver::WatchShown(*form().TrackBar, [&] { maximumWhenShown = form().TrackBar->Max(); });
  // With no records there is no block to report, so the position watch stays silent. That is why
  // the maximum is caught when the bar is shown instead.
  EXPECT_TRUE(convertWatchingTheBar(0).empty());
  EXPECT_EQ(maximumWhenShown, 0);
  EXPECT_EQ(readText(scratch() / "LOG/CONVFILE.TXT").size(), 89u);
  EXPECT_TRUE(isIdle());
}

// ---------------------------------------------------------------------------
// Recorder files that cannot be converted: the file-error box, nothing else
// changes, and never a hang.

class ConvertUnopenable : public Convert, public ::testing::WithParamInterface<FileKind> {};

// Each kind has a name, used in the test's name, and a function that gets a folder, makes what it
// needs there and returns the path to choose. The missing kind makes nothing.
// withFilesThatAreNotRegular() takes this list and supplies the one the tests run over.
INSTANTIATE_TEST_SUITE_P(Kinds, ConvertUnopenable,
                         ::testing::ValuesIn(withFilesThatAreNotRegular({
                             FileKind{"missing", [](const fs::path& f) { return f / "typo.rec"; }},
                             // What a desktop's own dialog might return instead of opening it.
                             FileKind{"directory",
                                      [](const fs::path& f) {
                                        fs::create_directory(f / "dir.rec");
                                        return f / "dir.rec";
                                      }},
                         })),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(ConvertUnopenable, ShowsTheFileErrorBoxAndChangesNothing) {
  // An earlier conversion gives ConvertDir and CONVFILE.TXT a known state. Without it, a
  // ConvertDir that was wrongly cleared would look the same as one left alone.
  const fs::path converted = recorderIn("before", 2);
  user.will(choose(converted));
  clickOpenConvert();
  const std::string earlierText = readText(converted.parent_path() / "CONVFILE.TXT");

  const fs::path target = GetParam().make(folder("LOG"));
  user.will(choose(target)).will(press(Button::Ok));
  clickOpenConvert();
  EXPECT_EQ(user.seen(), (std::vector<std::string>{kOpenDialog, kOpenDialog, kFileErrorBox}));
  EXPECT_EQ(ConvertDir, converted.parent_path());
  EXPECT_FALSE(fs::exists(scratch() / "LOG/CONVFILE.TXT"));
  EXPECT_EQ(readText(converted.parent_path() / "CONVFILE.TXT"), earlierText);
  EXPECT_TRUE(isIdle());
}

TEST_F(Convert, EitherButtonOfTheFileErrorBoxJustEndsTheRun) {
  for (const auto button : {Button::Ok, Button::Cancel}) {
    user.will(choose(scratch() / "missing.rec")).will(press(button));
    clickOpenConvert();
    EXPECT_TRUE(isIdle());
    EXPECT_TRUE(ConvertDir.empty());
  }
  // Two rounds, each with the open dialog and the file-error box.
  EXPECT_EQ(user.seen().size(), 4u);
}

// The converted file cannot be created: the line on standard error and, so
// that a window user sees it, the file-error box; Idle again, the recorder
// file closed, ConvertDir already moved.
TEST_F(Convert, ConvertedFileThatCannotBeCreatedIsReportedOnStandardErrorAndInTheBox) {
  const std::optional<fs::path> unwritable = fileInAFolderThatTakesNoFiles();
  // The folder depends on the system and the user running the tests, so an empty result skips the
  // test and does not fail it.
  if (!unwritable) GTEST_SKIP() << "no folder here takes no files whoever asks";
  const fs::path recorder = *unwritable;
  // Neither starting value satisfies the checks below, so the test fails if the box does not
  // appear and the callback does not run.
  int recorderOpenAtTheBox = -1;
  bool idleAtTheBox = false;
  user.will(choose(recorder));
  // then() runs the callback while the box is up and before it is answered. The state has to be
  // right at that moment, not just after the command has returned.
  user.will(then(
      [&] {
        recorderOpenAtTheBox = descriptorsOpenOn(recorder);
        idleAtTheBox = isIdle();
      },
      press(Button::Ok)));
  // The capture encloses just the click. GetCapturedStderr() ends it, so the two calls must stay
  // paired.
  testing::internal::CaptureStderr();
  clickOpenConvert();
  const std::string standardError = testing::internal::GetCapturedStderr();

  EXPECT_EQ(standardError, "Cannot open output file.\n");
  EXPECT_EQ(user.seen(), (std::vector<std::string>{kOpenDialog, kFileErrorBox}));
  EXPECT_EQ(recorderOpenAtTheBox, 0);
  EXPECT_TRUE(idleAtTheBox);
  // Unlike a recorder file that cannot be opened, which leaves ConvertDir alone, this failure
  // comes after the move.
  EXPECT_EQ(ConvertDir, recorder.parent_path());
  EXPECT_FALSE(fs::exists(recorder.parent_path() / "CONVFILE.TXT"));
}

// A read or a write that fails halfway: the box, no partial converted file,
// and the earlier one kept.
TEST_F(Convert, RecorderFileCutShortWhileConvertingKeepsTheEarlierConvertedFile) {
  // The file is cut from within the position callback, so a step has to be reported while blocks
  // are still to be read.
  const RepaintEveryBlock everyStep;
  const fs::path recorder = recorderIn("LOG", 3 * convert::kRecordsPerBlock);
  testing_support::writeFile(recorder.parent_path() / "CONVFILE.TXT", "earlier\r\n");
  if (!openFilesCanBeShrunk(recorder)) {
    GTEST_SKIP() << "this system keeps a file the conversion holds open as it is";
  }
  bool cut = false;
  const driver::Watch bar = driver::WatchPosition(*form().TrackBar, [&](int) {
    // std::exchange returns the old flag, so the cut happens at the first step and later steps
    // skip it. The new size is 140,012 bytes; resize_file would lengthen a shorter file, so the
    // recorder file must be larger than that.
    if (!std::exchange(cut, true)) fs::resize_file(recorder, 12 + 28 * 5000);
  });
  user.will(choose(recorder)).will(press(Button::Ok));
  clickOpenConvert();

  // Confirms that the failure below came from a file that really was cut.
  EXPECT_TRUE(cut);
  EXPECT_EQ(user.seen(), (std::vector<std::string>{kOpenDialog, kFileErrorBox}));
  EXPECT_EQ(readText(recorder.parent_path() / "CONVFILE.TXT"), "earlier\r\n");
  EXPECT_EQ(namesIn(recorder.parent_path()), (std::vector<std::string>{"A.REC", "CONVFILE.TXT"}));
  EXPECT_TRUE(isIdle());
}

TEST_F(Convert, DiskFullWhileConvertingKeepsTheEarlierConvertedFile) {
  if (!SmallDisk::available()) GTEST_SKIP() << "a full disk cannot be made here";
  const fs::path recorder = recorderIn("LOG", 10'000);  // about 1 MB of text
  testing_support::writeFile(recorder.parent_path() / "CONVFILE.TXT", "earlier\r\n");
  user.will(choose(recorder)).will(press(Button::Ok));
  {
    // About 1 MB of text meets a limit of 100,000 bytes, so writing fails after roughly a tenth.
    // Both files were written before the limit, and the block ends it before the checks.
    const SmallDisk smallDisk(100'000);
    clickOpenConvert();
  }
  EXPECT_EQ(user.seen(), (std::vector<std::string>{kOpenDialog, kFileErrorBox}));
  EXPECT_EQ(readText(recorder.parent_path() / "CONVFILE.TXT"), "earlier\r\n");
  EXPECT_EQ(namesIn(recorder.parent_path()), (std::vector<std::string>{"A.REC", "CONVFILE.TXT"}));
  EXPECT_TRUE(isIdle());
}

}  // namespace
}  // namespace window_testing
