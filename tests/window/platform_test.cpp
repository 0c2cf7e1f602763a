// The thin platform layer where it does more than pass a call on: filters,
// path functions, file streams.
#include "window/platform/dialogs.h"
#include "window/platform/files.h"

#include "tests/window/window_test_support.h"

namespace window_testing {
namespace {

using platform::TFileStream;

TEST(NameFilters, MatchEveryCaseAndKeepTheDescriptionAsShown) {
  struct Case {
    const char* filter;
    QStringList expected;
  };
  const Case cases[] = {
      {"Recorder File (*.rec)|*.REC", {"Recorder File (*.rec) (*.[rR][eE][cC])"}},
      {"Text file|*.txt|All files|*.*", {"Text file (*.[tT][xX][tT])", "All files (*)"}},
      {"Logs|*.log;*.rec", {"Logs (*.[lL][oO][gG] *.[rR][eE][cC])"}},
      {"Data|data_1?.bin", {"Data ([dD][aA][tT][aA]_1?.[bB][iI][nN])"}},
      {"", {}},
  };
  for (const auto& [filter, expected] : cases) {
    EXPECT_EQ(platform::NameFiltersOf(QString::fromLatin1(filter)), expected) << filter;
  }
}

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
    EXPECT_EQ(platform::ExtractFileName(QString::fromLatin1(path)), name) << path;
    EXPECT_EQ(platform::ExtractFilePath(QString::fromLatin1(path)), folder) << path;
  }
}

class PlatformFiles : public ::testing::Test {
 protected:
  QString path(const std::string& name) const { return qstr(dir_ / name); }
  testing_support::TempDir dir_;
};

TEST_F(PlatformFiles, FileExistsForFilesButNotFolders) {
  testing_support::writeFile(dir_ / "file", "x");
  fs::create_directory(dir_ / "folder");
  makeFifo(dir_ / "fifo");
  EXPECT_TRUE(platform::FileExists(path("file")));
  EXPECT_TRUE(platform::FileExists(path("fifo")));
  EXPECT_FALSE(platform::FileExists(path("folder")));
  EXPECT_FALSE(platform::FileExists(path("missing")));
}

TEST_F(PlatformFiles, CreatedFileAppearsOnlyWhenCommitted) {
  testing_support::writeFile(dir_ / "source", "0123456789");
  testing_support::writeFile(dir_ / "target", "old");
  {
    TFileStream source(path("source"), platform::fmOpenRead);
    TFileStream target(path("target"), platform::fmCreate);
    target.CopyFrom(source, source.Size());
    EXPECT_EQ(readText(dir_ / "target"), "old");
  }  // released uncommitted
  EXPECT_EQ(readText(dir_ / "target"), "old");
  EXPECT_EQ(testing_support::listDir(dir_.path()), (std::vector<std::string>{"source", "target"}));

  TFileStream source(path("source"), platform::fmOpenRead);
  TFileStream target(path("target"), platform::fmCreate);
  target.CopyFrom(source, 4);
  target.CopyFrom(source, 6);
  target.Commit();
  EXPECT_EQ(readText(dir_ / "target"), "0123456789");
}

TEST_F(PlatformFiles, SourceEndingEarlyIsAStreamReadError) {
  testing_support::writeFile(dir_ / "source", std::string(1000, 'x'));
  TFileStream source(path("source"), platform::fmOpenRead);
  const std::uint64_t size = source.Size();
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
    EXPECT_EQ(error.Message(), "Cannot open file " + path("missing"));
  }
  try {
    TFileStream target(path("missing/target"), platform::fmCreate);
    FAIL() << "created";
  } catch (const platform::Exception& error) {
    EXPECT_EQ(error.Message(), "Cannot create file " + path("missing/target"));
  }
}

}  // namespace
}  // namespace window_testing
