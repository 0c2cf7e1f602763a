// The platform's file functions and streams: path functions, and the streams
// the copy is made with.
#include "window/platform/files.h"

#include <system_error>

#include "tests/window/form/form_test_support.h"

namespace window_testing {
namespace {

using platform::TFileStream;

// The folder part keeps its trailing separator, so folder and name joined give back the path:
// "/LOG/" and "day1.txt" make "/LOG/day1.txt". A path ending in a separator has an empty name, and
// a bare name has an empty folder.
TEST(PathFunctions, SplitAtTheLastSeparator) {
  struct Case {
    const char* path;
    const char* name;
    const char* folder;
  };
  const Case cases[] = {
      {"/LOG/day1.txt", "day1.txt", "/LOG/"},
      {"/day1.txt", "day1.txt", "/"},
      {"day1.txt", "day1.txt", ""},
      {"/LOG/", "", "/LOG/"},
      {"/a.b/c", "c", "/a.b/"},
  };
  for (const auto& [path, name, folder] : cases) {
    EXPECT_EQ(platform::ExtractFileName(path), name) << path;
    EXPECT_EQ(platform::ExtractFilePath(path), folder) << path;
  }
}

// Names are resolved as written, as the platform's dialogs return them: links
// are not looked at.
TEST(PathFunctions, ExpandFileNameResolvesDotsByName) {
  // Relative names are expected below the directory the test happens to run in; LOG need not exist
  // there, since names are resolved as text.
  const fs::path here = fs::current_path();
  // A name from the root is on the working drive, where names have drives.
  const fs::path drive = here.root_name();
  struct Case {
    const char* name;
    fs::path expanded;
  };
  // A separator at the end survives, so "LOG/./" keeps one and "LOG/." does not. Going up stops at
  // the root: "/a/../.." uses up "a" and then stays at "/". An empty name stays empty instead of
  // becoming the current directory.
  const Case cases[] = {
      {"day1.rec", here / "day1.rec"},
      {".", here},
      {"LOG/..", here},
      {"LOG/.", here / "LOG"},
      {"LOG/./", here / "LOG/"},
      {"LOG/../day1.rec", here / "day1.rec"},
      {"LOG//day1.rec", here / "LOG/day1.rec"},
      {"/LOG/", drive / "/LOG/"},
      {"/a/b/../", drive / "/a/"},
      {"/a/../..", drive / "/"},
      {"", ""},
  };
  for (const auto& [name, expanded] : cases) {
    EXPECT_EQ(platform::ExpandFileName(name), expanded) << name;
  }
}

TEST(PathFunctions, NamesMatchWhateverTheCaseOfTheirLetters) {
  EXPECT_TRUE(platform::SameTextIgnoringCase("ConvFile.txt", "CONVFILE.TXT"));
  EXPECT_TRUE(platform::SameTextIgnoringCase("", ""));
  // A name that is the beginning of the other does not match; the next pair has equal lengths and
  // differs in one character that is not a letter.
  EXPECT_FALSE(platform::SameTextIgnoringCase("CONVFILE.TX", "CONVFILE.TXT"));
  EXPECT_FALSE(platform::SameTextIgnoringCase("CONVFILE_TXT", "CONVFILE.TXT"));
  // Letters beyond ASCII are not folded: no other spelling of a name that is
  // ASCII alone.
  EXPECT_FALSE(platform::SameTextIgnoringCase("CONVF\xc3\x8cLE.TXT", "CONVFILE.TXT"));
}

// Googletest builds a new fixture for each test, so each has a folder of its own and may reuse
// names such as "source" and "target".
class PlatformFiles : public ::testing::Test {
 protected:
  fs::path path(const std::string& name) const { return dir_ / name; }
  testing_support::TempDir dir_;
};

TEST_F(PlatformFiles, FileExistsForFilesButNotFolders) {
  testing_support::writeFile(dir_ / "file", "x");
  fs::create_directory(dir_ / "folder");
  EXPECT_TRUE(platform::FileExists(path("file")));
  EXPECT_FALSE(platform::FileExists(path("folder")));
  EXPECT_FALSE(platform::FileExists(path("missing")));
  EXPECT_TRUE(platform::DirectoryExists(path("folder")));
  EXPECT_FALSE(platform::DirectoryExists(path("file")));
  EXPECT_FALSE(platform::DirectoryExists(path("missing")));
  // A FIFO counts as an existing file: FileExists does not mean that the name is a regular file.
  if (fifosCanBeMade()) {
    makeFifo(dir_ / "fifo");
    EXPECT_TRUE(platform::FileExists(path("fifo")));
  }
  // A link is followed here, unlike in ExpandFileName.
  if (symbolicLinksCanBeMade()) {
    fs::create_directory_symlink(dir_ / "folder", dir_ / "folder-link");
    EXPECT_TRUE(platform::DirectoryExists(path("folder-link")));
  }
}

TEST_F(PlatformFiles, CreatedFileAppearsOnlyWhenCommitted) {
  testing_support::writeFile(dir_ / "source", "0123456789");
  testing_support::writeFile(dir_ / "target", "old");
  {
    TFileStream source(path("source"), platform::fmOpenRead);
    TFileStream target(path("target"), platform::fmCreate);
    target.CopyFrom(source, source.Size());
    // Checked while the target stream is still open: the copied bytes must not show under the
    // target's name before Commit().
    EXPECT_EQ(readText(dir_ / "target"), "old");
  }  // released uncommitted
  EXPECT_EQ(readText(dir_ / "target"), "old");
  // The listing shows that dropping the uncommitted stream leaves no additional file behind
  // either.
  EXPECT_EQ(testing_support::listDir(dir_.path()), (std::vector<std::string>{"source", "target"}));

  TFileStream source(path("source"), platform::fmOpenRead);
  TFileStream target(path("target"), platform::fmCreate);
  // Two parts, 4 and then 6 of the 10 bytes: each CopyFrom must go on where the one before
  // stopped, in the source and in the target.
  target.CopyFrom(source, 4);
  target.CopyFrom(source, 6);
  target.Commit();
  EXPECT_EQ(readText(dir_ / "target"), "0123456789");
}

TEST_F(PlatformFiles, SourceEndingEarlyIsAStreamReadError) {
  testing_support::writeFile(dir_ / "source", std::string(1000, 'x'));
  TFileStream source(path("source"), platform::fmOpenRead);
  // Taken before the file shrinks, so the copy asks for 1000 bytes when 10 are left; a size read
  // afterwards could hide the early end.
  const std::uint64_t size = source.Size();
  if (!openFilesCanBeShrunk(dir_ / "source")) {
    GTEST_SKIP() << "this system keeps a file the stream holds open as it is";
  }
  fs::resize_file(dir_ / "source", 10);  // shrinks after opening
  TFileStream target(path("target"), platform::fmCreate);
  try {
    target.CopyFrom(source, size);
    FAIL() << "no error";
  } catch (const platform::Exception& error) {
    EXPECT_EQ(error.Message(), "Stream read error");
  }
}

TEST_F(PlatformFiles, StreamsNameTheFileTheyCannotOpenOrCreate) {
  try {
    TFileStream source(path("missing"), platform::fmOpenRead);
    FAIL() << "opened";
  } catch (const platform::Exception& error) {
    EXPECT_EQ(error.Message(), "Cannot open file " + platform::PathText(path("missing")));
  }
  // The parent folder is absent, so creation fails. The exception's text has no full stop, whereas
  // the report box that CopyFaults expects ends with one.
  try {
    TFileStream target(path("missing/target"), platform::fmCreate);
    FAIL() << "created";
  } catch (const platform::Exception& error) {
    EXPECT_EQ(error.Message(), "Cannot create file " + platform::PathText(path("missing/target")));
  }
}

}  // namespace
}  // namespace window_testing
