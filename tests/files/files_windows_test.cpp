// The file layer's promises as Windows keeps them: a file another program
// holds open is refused by name, a replaced file keeps its attributes, an
// output that must not replace finds the name taken, names past MAX_PATH and
// outside every code page, file identity whatever the spelling, offsets past
// 4 GiB.
#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "files/file_facts.h"
#include "files/file_io.h"
#include "files/path_text.h"
#include "recorder/reader.h"
#include "tests/support/test_support.h"

namespace files {
namespace {

namespace fs = std::filesystem;
using testing_support::listDir;
using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;

void writeAll(OutputFile& out, const std::string& bytes) { out.write(bytes.data(), bytes.size()); }

// A handle of "another program" (this one) on path, closed when it goes.
class HeldOpen {
 public:
  HeldOpen(const fs::path& path, DWORD access, DWORD share)
      : handle_(::CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING, 0, nullptr)) {}
  ~HeldOpen() {
    if (valid()) ::CloseHandle(handle_);
  }
  HeldOpen(const HeldOpen&) = delete;
  HeldOpen& operator=(const HeldOpen&) = delete;
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

class WindowsFilesTest : public ::testing::Test {
 protected:
  TempDir dir;
};

TEST_F(WindowsFilesTest, AFileAnotherProgramWritesIsInUse) {
  writeFile(dir / "log.rec", std::string(40, '\1'));
  {
    const HeldOpen writer(dir / "log.rec", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
    ASSERT_TRUE(writer.valid());
    try {
      InputFile input(dir / "log.rec");
      FAIL() << "a file being written was opened for reading";
    } catch (const FileError& error) {
      EXPECT_EQ(error.operation(), FileError::Operation::Open);
      EXPECT_EQ(error.reason(), "the file is in use by another program");
      EXPECT_NE(std::string(error.what()).find("log.rec'"), std::string::npos) << error.what();
    }
  }
  // While it is read, no other program may write it.
  InputFile input(dir / "log.rec");
  EXPECT_FALSE(
      HeldOpen(dir / "log.rec", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE).valid());
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_TRUE(HeldOpen(dir / "log.rec", GENERIC_READ, FILE_SHARE_READ).valid()) << "readers may";
}

// What another program may still change of a file being read, its times,
// is seen: the file is not taken for the one that was opened.
TEST_F(WindowsFilesTest, AChangeWhileItIsReadIsSeen) {
  writeFile(dir / "log.rec", std::string(40, '\1'));
  InputFile input(dir / "log.rec");
  EXPECT_NO_THROW(input.checkUnchanged());
  {
    const HANDLE other =
        ::CreateFileW((dir / "log.rec").c_str(), FILE_WRITE_ATTRIBUTES,
                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE) << ::GetLastError();
    FILETIME written{};
    ASSERT_TRUE(::GetFileTime(other, nullptr, nullptr, &written));
    written.dwHighDateTime += 1;  // some seven minutes later
    ASSERT_TRUE(::SetFileTime(other, nullptr, nullptr, &written));
    ::CloseHandle(other);
  }
  try {
    input.checkUnchanged();
    FAIL() << "a change went unseen";
  } catch (const FileError& error) {
    EXPECT_EQ(error.reason(), "the file changed while it was read");
  }
}

TEST_F(WindowsFilesTest, AnOutputHeldOpenIsLeftAsItWas) {
  writeFile(dir / "out.txt", "earlier");
  {
    OutputFile out = OutputFile::replacing(dir / "out.txt");
    writeAll(out, "later");
    // Open without sharing deletion, as most programs open what they show.
    const HeldOpen reader(dir / "out.txt", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
    ASSERT_TRUE(reader.valid());
    try {
      out.commit();
      FAIL() << "a file in use was replaced";
    } catch (const FileError& error) {
      EXPECT_EQ(error.operation(), FileError::Operation::Commit);
      EXPECT_EQ(error.reason(), "the file is in use by another program");
    }
  }
  EXPECT_EQ(readFile(dir / "out.txt"), "earlier");
  EXPECT_EQ(listDir(dir.path()), std::vector<std::string>{"out.txt"}) << "no temporary file left";
}

// What a careful saver keeps of the file it replaces: its attributes (and
// its access control list, which Wine does not model).
TEST_F(WindowsFilesTest, ReplacingKeepsTheReplacedFilesAttributes) {
  constexpr DWORD kKept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  writeFile(dir / "shown.txt", "earlier");
  writeFile(dir / "hidden.txt", "earlier");
  ASSERT_TRUE(::SetFileAttributesW((dir / "hidden.txt").c_str(), kKept));
  ASSERT_EQ(::GetFileAttributesW((dir / "hidden.txt").c_str()) & kKept, kKept);
  for (const char* name : {"shown.txt", "hidden.txt"}) {
    OutputFile out = OutputFile::replacing(dir / name);
    writeAll(out, "later");
    out.commit();
    EXPECT_EQ(readFile(dir / name), "later") << name;
  }
  EXPECT_EQ(::GetFileAttributesW((dir / "hidden.txt").c_str()) & kKept, kKept);
  EXPECT_EQ(::GetFileAttributesW((dir / "shown.txt").c_str()) & kKept, 0u)
      << "the temporary file's own hidden attribute is not passed on";
  EXPECT_EQ(listDir(dir.path()), (std::vector<std::string>{"hidden.txt", "shown.txt"}));
}

TEST_F(WindowsFilesTest, AReadOnlyFileIsNotReplaced) {
  writeFile(dir / "kept.txt", "earlier");
  ASSERT_TRUE(::SetFileAttributesW((dir / "kept.txt").c_str(), FILE_ATTRIBUTE_READONLY));
  try {
    OutputFile::replacing(dir / "kept.txt");
    FAIL() << "a read-only file was taken for replacing";
  } catch (const FileError& error) {
    EXPECT_EQ(error.code(), std::errc::permission_denied);
    EXPECT_EQ(error.reason(), "Permission denied");
  }
  ::SetFileAttributesW((dir / "kept.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(readFile(dir / "kept.txt"), "earlier");
}

// Without replacing, a file that appears while the output is written keeps
// the name: commit() says so, and the output goes.
// Keeping what has the name, written as durability says.
OutputOptions keeping(Durability durability) {
  OutputOptions options;
  options.existing = Existing::Keep;
  options.durability = durability;
  return options;
}

TEST_F(WindowsFilesTest, AnOutputThatMustNotReplaceFindsTheNameTaken) {
  OutputFile out = OutputFile::create(dir / "new.txt", keeping(Durability::Cached));
  writeAll(out, "mine");
  writeFile(dir / "new.txt", "theirs");
  try {
    out.commit();
    FAIL() << "the file that appeared was replaced";
  } catch (const FileError& error) {
    EXPECT_EQ(error.code(), std::errc::file_exists);
  }
  EXPECT_EQ(readFile(dir / "new.txt"), "theirs");

  OutputFile fresh = OutputFile::create(dir / "fresh.txt", keeping(Durability::Synced));
  writeAll(fresh, "mine");
  EXPECT_FALSE(fs::exists(dir / "fresh.txt")) << "nothing has the name before commit()";
  fresh.commit();
  EXPECT_EQ(readFile(dir / "fresh.txt"), "mine");
  EXPECT_EQ(::GetFileAttributesW((dir / "fresh.txt").c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
}

// An output that is never committed leaves nothing; while it is written its
// temporary file cannot even be opened: it is on its way out already.
TEST_F(WindowsFilesTest, AnUncommittedOutputLeavesNothing) {
  {
    OutputFile out = OutputFile::replacing(dir / "gone.txt");
    writeAll(out, "never");
    const std::vector<std::string> names = listDir(dir.path());
    ASSERT_EQ(names.size(), 1u);
    EXPECT_TRUE(names[0].starts_with(".gone.txt.rec") && names[0].ends_with(".tmp")) << names[0];
    EXPECT_FALSE(HeldOpen(dir / names[0], GENERIC_READ,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE)
                     .valid());
  }
  EXPECT_EQ(listDir(dir.path()), std::vector<std::string>{});
}

// Paths longer than MAX_PATH (260) and names no code page holds, read,
// written, listed and entered.
TEST_F(WindowsFilesTest, LongPathsAndNamesOutsideEveryCodePage) {
  fs::path deep = dir.path();
  const std::string part = "\xce\xa9" + std::string(60, 'd');  // Ω, and 61 UTF-16 units in all
  for (int i = 0; i < 5; ++i) deep /= pathFromUtf8(part);
  ASSERT_GT(deep.native().size(), 300u);
  const std::string name = "\xe6\x97\xa5\xe8\xaa\x8c \xf0\x9f\x93\x88.rec";  // 日誌 📈.rec
  {
    const Folder top = Folder::open(dir.path(), FileError::Operation::Open);
    const Folder made = top.makeBeneath(fs::relative(deep, dir.path()), deep);
    OutputFile out = OutputFile::create(made, name, deep / pathFromUtf8(name), {});
    writeAll(out, std::string(12 + 28, '\2'));
    out.commit();

    const std::vector<Folder::Entry> entries = made.entries(deep);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, name);
    EXPECT_EQ(entries[0].type, Folder::EntryType::Regular);
    EXPECT_EQ(recorder::RecorderReader(deep / pathFromUtf8(name)).recordCount(), 1u);
    EXPECT_EQ(InputFile(made, name, "shown", InputLinks::FollowTrusted).size(), 40u);
  }
  // What the C++ library cannot remove, past MAX_PATH.
  const std::wstring file = L"\\\\?\\" + (deep / pathFromUtf8(name)).native();
  EXPECT_TRUE(::DeleteFileW(file.c_str()));
  for (; deep != dir.path(); deep = deep.parent_path()) {
    EXPECT_TRUE(::RemoveDirectoryW((L"\\\\?\\" + deep.native()).c_str()));
  }
}

// One file, whatever path leads to it (case, "..", forward slashes); two
// files with the same bytes are two.
TEST_F(WindowsFilesTest, AFileIsKnownWhateverItsSpelling) {
  fs::create_directory(dir / "Sub");
  writeFile(dir / "Sub/Day.rec", "x");
  writeFile(dir / "Sub/other.rec", "x");
  const auto facts = factsOf(dir / "Sub" / "Day.rec");
  ASSERT_TRUE(facts);
  EXPECT_EQ(facts->type, fs::file_type::regular);
  for (const fs::path& spelling : {dir / "sub" / "DAY.REC", dir / "Sub" / ".." / "Sub" / "Day.rec",
                                   pathFromUtf8(utf8Of(dir.path()) + "/Sub/Day.rec")}) {
    const auto same = factsOf(spelling);
    ASSERT_TRUE(same) << utf8Of(spelling);
    EXPECT_EQ(same->identity, facts->identity) << utf8Of(spelling);
  }
  EXPECT_NE(factsOf(dir / "Sub" / "other.rec")->identity, facts->identity);
  EXPECT_EQ(factsOf(dir / "Sub")->type, fs::file_type::directory);
  EXPECT_FALSE(factsOf(dir / "missing.rec"));
}

// A sparse file a little over 4 GiB: its size, its records past 2^31 and
// 2^32 bytes, read where they are.
TEST_F(WindowsFilesTest, OffsetsPast4GiB) {
  constexpr std::uint64_t k4GiB = std::uint64_t{1} << 32;
  constexpr std::uint64_t kRecords = (k4GiB - recorder::kHeaderSize) / recorder::kRecordSize + 100;
  constexpr std::uint64_t kSize = recorder::kHeaderSize + kRecords * recorder::kRecordSize;
  const fs::path path = dir / "large.rec";
  std::array<std::uint8_t, recorder::kRecordSize> marked{};
  marked.fill(0x5A);
  const std::uint64_t index =
      (k4GiB - recorder::kHeaderSize) / recorder::kRecordSize + 7;  // past 4 GiB
  {
    const HANDLE file =
        ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD ignored = 0;
    ::DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &ignored, nullptr);
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(kSize);
    ASSERT_TRUE(::SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && ::SetEndOfFile(file));
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(recorder::kHeaderSize + index * recorder::kRecordSize);
    DWORD written = 0;
    ASSERT_TRUE(::SetFilePointerEx(file, at, nullptr, FILE_BEGIN) &&
                ::WriteFile(file, marked.data(), recorder::kRecordSize, &written, nullptr));
    ::CloseHandle(file);
  }
  recorder::RecorderReader reader(path);
  EXPECT_EQ(reader.fileSize(), kSize);
  EXPECT_EQ(reader.recordCount(), kRecords);
  std::array<std::uint8_t, 2 * recorder::kRecordSize> read{};
  reader.seekRecord(index);
  ASSERT_EQ(reader.readRecords(read.data(), 2), 2u);
  EXPECT_TRUE(std::equal(marked.begin(), marked.end(), read.begin()));
  EXPECT_EQ(read[recorder::kRecordSize], 0) << "the hole after it";
}

}  // namespace
}  // namespace files
