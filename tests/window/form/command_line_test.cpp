// recconvert [FILE]: the file named when the program starts is converted as a
// drop of it is; anything else on the command line is refused.
#include "window/command_line.h"

#include "tests/window/form/form_test_support.h"

namespace window_testing {
namespace {

TEST(ReadCommandLine, TakesOneFileAndTheHelpOptionAlone) {
  struct Case {
    std::vector<std::string> arguments;
    fs::path file;
    std::string error;
    bool help = false;
  };
  const fs::path here = fs::current_path();
  // A name from the root is on the working drive, where names have drives.
  const fs::path drive = here.root_name();
  const Case cases[] = {
      {{"recconvert"}, "", ""},
      {{}, "", ""},  // started without even its name
      {{"recconvert", "/LOG/day1.rec"}, drive / "/LOG/day1.rec", ""},
      {{"recconvert", "LOG/day1.rec"}, here / "LOG/day1.rec", ""},
      {{"recconvert", "./-day1.rec"}, here / "-day1.rec", ""},
      // Named by name, not followed: "." and ".." are resolved as written.
      {{"recconvert", "LOG/../day1.rec"}, here / "day1.rec", ""},
      {{"recconvert", "LOG//day1.rec"}, here / "LOG/day1.rec", ""},
      {{"recconvert", "LOG/."}, here / "LOG", ""},
      {{"recconvert", "LOG/"}, here / "LOG/", ""},
      {{"recconvert", ""}, "", ""},
      {{"recconvert", "a.rec", "b.rec"}, "", "recconvert: one file at a time\n" + kUsage},
      {{"recconvert", "a.rec", "-x"}, "", "recconvert: unknown option '-x'\n" + kUsage},
      // The first option decides, as getopt reads them.
      {{"recconvert", "--help"}, "", "", true},
      {{"recconvert", "a.rec", "b.rec", "--help"}, "", "", true},
      {{"recconvert", "--help", "-x"}, "", "", true},
      {{"recconvert", "-x", "--help"}, "", "recconvert: unknown option '-x'\n" + kUsage},
      {{"recconvert", "-help"}, "", "recconvert: unknown option '-help'\n" + kUsage},
      {{"recconvert", "--help=x"}, "", "recconvert: unknown option '--help=x'\n" + kUsage},
  };
  for (const auto& [arguments, file, error, help] : cases) {
    SCOPED_TRACE(testing::PrintToString(arguments));
    const CommandLine read = ReadCommandLine(arguments);
    EXPECT_EQ(read.file, file);
    EXPECT_EQ(read.error, error);
    if (help) {
      EXPECT_TRUE(read.help.starts_with(kUsage)) << read.help;
      EXPECT_NE(read.help.find("--help"), std::string::npos) << read.help;
    } else {
      EXPECT_EQ(read.help, "");
    }
  }
}

// The tests of the program started with a file share the window's fixture
// with those of tests/window/command_line_test.cpp on Qt.
using StartedWith = WindowTest;

// In the window, as the program's entry does it.
void startWith(TForm1& form, const std::string& argument) {
  const CommandLine commandLine = ReadCommandLine({"recconvert", argument});
  ASSERT_TRUE(commandLine.error.empty());
  ConvertOnceShown(form, commandLine.file);  // the window is shown: at once
  driver::RunPostedWork(form);
}

TEST_F(StartedWith, ARecorderFileIsConvertedBesideItselfAsADropIs) {
  const fs::path recorder = recorderIn("LOG", 40);
  startWith(form(), "LOG/A.REC");  // relative to the folder the program starts in
  EXPECT_TRUE(user.seen().empty());
  expectConvertedInItsFolder(recorder);
  EXPECT_EQ(form().OpenDialog1->FileName, recorder);
}

// Nothing was dropped: a folder named at start is refused as one chosen in
// the open dialog is, with the file-error box, and so is a missing file.
TEST_F(StartedWith, AFolderOrAMissingFileIsRefusedWithTheFileErrorBox) {
  folder("LOG");
  std::vector<std::string> arguments{"LOG", "LOG/", "LOG/missing.rec"};
  if (symbolicLinksCanBeMade()) {
    fs::create_directory_symlink("LOG", scratch() / "LOG-link");
    arguments.push_back("LOG-link");
  }
  for (const std::string& argument : arguments) {
    SCOPED_TRACE(argument);
    FakeUser person;
    person.will(press(platform::Button::Ok));
    startWith(form(), argument);
    EXPECT_EQ(person.seen(), std::vector<std::string>{kFileErrorBox});
    EXPECT_TRUE(ConvertDir.empty());
    EXPECT_EQ(namesIn(scratch() / "LOG"), std::vector<std::string>{});
    EXPECT_TRUE(isIdle());
  }
}

}  // namespace
}  // namespace window_testing
