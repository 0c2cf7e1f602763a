// "SAVE AS...": which converted file is checked and copied, the save dialog,
// the overwrite question, and the errors of the copy.
#include <functional>

#include "tests/support/reference_converter.h"
#include "tests/window/form/form_test_support.h"

namespace window_testing {
namespace {

using platform::Button;

class Copy : public WindowTest {
 protected:
  // Converts a recorder file in folderName; returns the converted file.
  fs::path convertIn(const std::string& folderName, std::uint64_t records = 20) {
    // The fixed name A.REC is what the directory listings in the tests below expect to find.
    const fs::path recorder = folder(folderName) / "A.REC";
    testing_support::writeFile(recorder, recorderFile(records));
    // Uses one queued answer and adds one kOpenDialog to seen(), so tests queue their own answers
    // after this call and count that entry. It also leaves the working directory in the recorder
    // file's folder.
    user.will(choose(recorder));
    clickOpenConvert();
    return recorder.parent_path() / "CONVFILE.TXT";
  }
};

TEST_F(Copy, CopiesTheConvertedFileByteForByteAndMovesTheWorkingDirectory) {
  const fs::path converted = convertIn("LOG");
  const fs::path destination = folder("OUT") / "day1.txt";
  user.will(choose(destination));
  clickSaveAs();
  EXPECT_EQ(user.seen(), (std::vector<std::string>{kOpenDialog, kSaveDialog}));
  EXPECT_EQ(readText(destination), readText(converted));
  EXPECT_EQ(currentDirectory(), destination.parent_path());
  // The listing would reveal a temporary file left beside the copy.
  EXPECT_EQ(namesIn(destination.parent_path()), std::vector<std::string>{"day1.txt"});
  EXPECT_TRUE(isIdle());
}

TEST_F(Copy, WithoutAConvertedFileWarnsWhicheverButtonIsPressed) {
  for (const auto button : {Button::Ok, Button::Cancel}) {
    // One answer per click is enough: the warning ends the command and no save dialog follows,
    // whichever button is pressed.
    user.will(press(button));
    clickSaveAs();
  }
  EXPECT_EQ(user.seen(), (std::vector<std::string>{kWarningBox, kWarningBox}));
}

TEST_F(Copy, BeforeAnyConversionCopiesTheWorkingDirectorysConvertedFile) {
  // Written by hand, with no conversion, so ConvertDir is still empty and the working directory is
  // where the file is looked for.
  testing_support::writeFile(scratch() / "CONVFILE.TXT", "from an earlier run\r\n");
  user.will(choose(folder("OUT") / "day1.txt"));
  clickSaveAs();
  EXPECT_EQ(readText(scratch() / "OUT/day1.txt"), "from an earlier run\r\n");
}

// The file checked is the file copied: after a conversion, the one in
// ConvertDir, wherever the working directory has moved since.
TEST_F(Copy, AfterAConversionChecksAndCopiesTheFileInConvertDir) {
  const fs::path converted = convertIn("LOG");
  // Both answers are queued at once, one per click. The first copy moves the working directory to
  // OUT, which sets up the second.
  user.will(choose(folder("OUT") / "day1.txt")).will(choose(folder("OUT") / "day2.txt"));
  clickSaveAs();
  clickSaveAs();  // the working directory is OUT now, which has no converted file
  EXPECT_EQ(readText(scratch() / "OUT/day2.txt"), readText(converted));

  fs::remove(converted);
  // With the real file gone, a decoy in the working directory tempts a fallback. The warning shows
  // that ConvertDir alone counts once a conversion has been made.
  testing_support::writeFile(scratch() / "OUT/CONVFILE.TXT", "not the converted file\r\n");
  user.will(press(Button::Ok));
  clickSaveAs();
  EXPECT_EQ(user.seen().back(), kWarningBox);
}

TEST_F(Copy, CancellingTheSaveDialogTouchesNothing) {
  const fs::path converted = convertIn("LOG");
  user.will(cancel());
  clickSaveAs();
  EXPECT_EQ(user.seen(), (std::vector<std::string>{kOpenDialog, kSaveDialog}));
  // The working directory is still where the conversion left it; a completed choice would have
  // moved it.
  EXPECT_EQ(currentDirectory(), converted.parent_path());
  EXPECT_EQ(namesIn(converted.parent_path()), (std::vector<std::string>{"A.REC", "CONVFILE.TXT"}));
}

TEST_F(Copy, TypedNameWithoutExtensionGetsTxt) {
  const fs::path converted = convertIn("LOG");
  user.will(choose("day1"));
  clickSaveAs();
  // The typed name is taken in the working directory, which is LOG after the conversion, and gets
  // the extension there: day1 becomes LOG/day1.txt.
  EXPECT_EQ(form().SaveDialog1->FileName, converted.parent_path() / "day1.txt");
  EXPECT_EQ(readText(converted.parent_path() / "day1.txt"), readText(converted));
}

// One answer to the overwrite question and whether the old file should be gone afterwards.
struct OverwriteCase {
  Button answer;
  bool replaced;
  // GoogleTest finds this by argument lookup and uses it to print the parameter; otherwise it
  // would print the raw bytes of the struct.
  friend void PrintTo(const OverwriteCase& c, std::ostream* out) {
    *out << (c.answer == Button::Ok ? "OK" : "Cancel");
  }
};

class CopyOverwrite : public Copy, public ::testing::WithParamInterface<OverwriteCase> {};

INSTANTIATE_TEST_SUITE_P(Answers, CopyOverwrite,
                         ::testing::Values(OverwriteCase{Button::Ok, true},
                                           OverwriteCase{Button::Cancel, false}),
                         [](const auto& info) { return info.param.replaced ? "OK" : "Cancel"; });

TEST_P(CopyOverwrite, AsksBeforeReplacingAnExistingFile) {
  const fs::path converted = convertIn("LOG");
  const fs::path destination = folder("OUT") / "day1.txt";
  // The conversion of 20 records is about 2 kB, so a copy written over this file without
  // shortening it would leave a tail of x.
  const std::string existing(50'000, 'x');  // longer than the converted file
  testing_support::writeFile(destination, existing);
  user.will(choose("day1")).will(press(GetParam().answer));
  // Makes OUT the folder in which the typed "day1" is taken. This must come after the conversion,
  // which moves the working directory itself, and before the click.
  fs::current_path(destination.parent_path());
  clickSaveAs();
  // The question names day1.txt although "day1" was typed, so the extension is added before the
  // check for an existing file.
  EXPECT_EQ(user.seen(),
            (std::vector<std::string>{kOpenDialog, kSaveDialog, overwriteQuestion("day1.txt")}));
  EXPECT_EQ(readText(destination), GetParam().replaced ? readText(converted) : existing);
  EXPECT_EQ(namesIn(destination.parent_path()), std::vector<std::string>{"day1.txt"});
}

// A name beyond ASCII (and beyond any one ANSI code page) is the one the
// question names and the one written.
TEST_F(Copy, TheQuestionNamesAFileOfAnyNameAsItIs) {
  const fs::path converted = convertIn("LOG");
  // The u8 prefix makes the path constructor read the name as UTF-8, whatever the system's narrow
  // encoding is.
  const fs::path destination = folder("OUT") / u8"Ωmega день.txt";
  testing_support::writeFile(destination, "earlier\r\n");
  user.will(choose(destination)).will(press(Button::Ok));
  clickSaveAs();
  EXPECT_EQ(user.seen().back(), overwriteQuestion("\u03a9mega \u0434\u0435\u043d\u044c.txt"));
  EXPECT_EQ(readText(destination), readText(converted));
  EXPECT_EQ(namesIn(destination.parent_path()),
            std::vector<std::string>{"\u03a9mega \u0434\u0435\u043d\u044c.txt"});
}

// ---------------------------------------------------------------------------
// Errors of the copy go to the default error report.

// Every spelling of the converted file itself: refused, the file unchanged.
struct SelfSpelling {
  // Used as the test's name, so it may hold just letters, digits and underscores.
  const char* name;
  // Makes a link where one is needed and returns the path to choose. It runs in the test body,
  // because the converted file does not exist when the parameters are listed.
  std::function<fs::path(const fs::path& converted)> spell;
  friend void PrintTo(const SelfSpelling& s, std::ostream* out) { *out << s.name; }
};

class CopyOntoItself : public Copy, public ::testing::WithParamInterface<SelfSpelling> {};

std::vector<SelfSpelling> selfSpellings() {
  std::vector<SelfSpelling> spellings{
      {"same_path", [](const fs::path& c) { return c; }},
      {"dot_dot_spelling",
       [](const fs::path& c) { return c.parent_path() / "sub/../CONVFILE.TXT"; }},
      {"hard_link",
       [](const fs::path& c) {
         // A hard link is a second name for the same file, so comparing paths, even resolved ones,
         // cannot reveal it.
         fs::create_hard_link(c, c.parent_path() / "hard.txt");
         return c.parent_path() / "hard.txt";
       }},
  };
  // Where symbolic links cannot be made, the case is left out of the list instead of being skipped
  // at run time.
  if (symbolicLinksCanBeMade()) {
    spellings.push_back({"symbolic_link", [](const fs::path& c) {
                           fs::create_symlink(c, c.parent_path() / "link.txt");
                           return c.parent_path() / "link.txt";
                         }});
  }
  return spellings;
}

INSTANTIATE_TEST_SUITE_P(Spellings, CopyOntoItself, ::testing::ValuesIn(selfSpellings()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(CopyOntoItself, IsRefusedAndLeavesTheConvertedFileUnchanged) {
  const fs::path converted = convertIn("LOG");
  // The dot_dot spelling goes through "sub", and on POSIX systems sub/.. resolves only if that
  // directory exists. The other spellings do not need it.
  fs::create_directory(converted.parent_path() / "sub");
  const std::string text = readText(converted);
  const fs::path destination = GetParam().spell(converted);
  // The error report names the normalised path: LOG/sub/../CONVFILE.TXT is reported as
  // LOG/CONVFILE.TXT.
  const fs::path chosen = fs::absolute(destination).lexically_normal();
  // Three answers for three windows: the save dialog, the overwrite question and the error report.
  // The refusal comes after the user has agreed to overwrite.
  user.will(choose(destination)).will(press(Button::Ok)).will(press(Button::Ok));
  clickSaveAs();
  EXPECT_EQ(user.seen(),
            (std::vector<std::string>{kOpenDialog, kSaveDialog,
                                      overwriteQuestion(destination.filename().string()),
                                      errorReport("Cannot create file " + chosen.string() + ".")}));
  // Opening the destination for writing would empty the source through its other name, so the text
  // is compared with what was read before the click.
  EXPECT_EQ(readText(converted), text);
  EXPECT_TRUE(isIdle());
}

TEST_F(Copy, FailedCopyLeavesTheDestinationAsItWas) {
  if (!SmallDisk::available()) GTEST_SKIP() << "a full disk cannot be made here";
  // The conversion runs before the limit is set, since its 200 kB would not fit either. The copy
  // then fails about halfway, at 100,000 bytes.
  const fs::path converted = convertIn("LOG", 2'000);  // about 200 kB of text
  const fs::path destination = folder("OUT") / "day1.txt";
  testing_support::writeFile(destination, "keep me\r\n");
  user.will(choose(destination)).will(press(Button::Ok)).will(press(Button::Ok));
  {
    const SmallDisk smallDisk(100'000);
    clickSaveAs();
  }
  EXPECT_EQ(user.seen().back(), errorReport("Stream write error."));
  EXPECT_EQ(readText(destination), "keep me\r\n");
  EXPECT_EQ(namesIn(destination.parent_path()), std::vector<std::string>{"day1.txt"});
}

TEST_F(Copy, ConvertedFileThatCannotBeOpenedIsReportedWithoutWaiting) {
  if (!fifosCanBeMade()) GTEST_SKIP() << "no FIFOs here";
  // Opening a FIFO for reading normally blocks until something opens it for writing, so a copy
  // that simply opened it would hang here. It does pass the check for existence, which is why the
  // save dialog appears and not the warning.
  makeFifo(scratch() / "CONVFILE.TXT");  // "exists", but no file to read
  user.will(choose(folder("OUT") / "day1.txt")).will(press(Button::Ok));
  clickSaveAs();
  EXPECT_EQ(user.seen(),
            (std::vector<std::string>{
                kSaveDialog,
                errorReport("Cannot open file " + (scratch() / "CONVFILE.TXT").string() + ".")}));
  // The source fails first, so no empty destination may be left behind.
  EXPECT_FALSE(fs::exists(scratch() / "OUT/day1.txt"));
}

TEST_F(Copy, DestinationThatCannotBeCreatedIsReported) {
  convertIn("LOG");
  const fs::path destination = folder("OUT") / "day1.txt";
  // The folder goes away between the choice and the copy.
  user.will([&](const platform::ModalRequest& request) {
        // The answer is taken while the folder still exists, then the folder is removed before the
        // dialog returns. The choice is therefore valid when made and stale when the copy starts.
        const platform::ModalAnswer answer = choose(destination)(request);
        // fs::remove takes away a directory only when it is empty, which OUT still is because
        // nothing has been copied yet.
        fs::remove(destination.parent_path());
        return answer;
      })
      .will(press(Button::Ok));
  clickSaveAs();
  EXPECT_EQ(user.seen().back(), errorReport("Cannot create file " + destination.string() + "."));
  // The copy must not bring the missing folder back.
  EXPECT_FALSE(fs::exists(destination.parent_path()));
}

}  // namespace
}  // namespace window_testing
