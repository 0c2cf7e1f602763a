#include "files/temporary_names.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace files {
namespace {

const TemporaryWriter kWriter{0x0123abcd, 0xfedc0987, 0x00c0ffee, 4194304, 123456789, 1000};

// The name a writer gives is the writer it tells, however long the file's
// own name, and never longer than a name may be.
TEST(TemporaryNamesTest, TellTheirWriterAndFitEveryName) {
  std::mt19937_64 rng(1);
  for (const std::size_t length : {1u, 20u, 170u, 200u, 220u, 255u}) {
    const std::string name(length, 'n');
    const std::string temporary = files::temporaryName(name, kWriter, rng);
    EXPECT_LE(temporary.size(), files::kLongestName) << length;
    EXPECT_EQ(temporary.substr(0, 2), ".n");
    EXPECT_EQ(files::writerOf(temporary), kWriter) << temporary;
  }
  const files::TemporaryWriter largest{~0u, ~0u, ~0u, ~0u, ~std::uint64_t{0}, ~0u};
  EXPECT_LE(files::temporaryName(std::string(255, 'n'), largest, rng).size(), files::kLongestName);
  EXPECT_EQ(files::writerOf(files::temporaryName("a.txt", largest, rng)), largest);
}

TEST(TemporaryNamesTest, TwoNamesForOneFileDiffer) {
  std::mt19937_64 rng(2);
  EXPECT_NE(files::temporaryName("a.txt", kWriter, rng),
            files::temporaryName("a.txt", kWriter, rng));
}

// Anything but a name of ours in every part is no one's: a sweep leaves it.
TEST(TemporaryNamesTest, OtherNamesTellNoWriter) {
  const char* const others[] = {
      "a.txt",
      ".a.txt",
      ".a.tmp",
      ".a.rec0123abcdfedc098700c0ffee-42-7-0-abcdef.txt",  // not .tmp
      "a.rec0123abcdfedc098700c0ffee-42-7-0-abcdef.tmp",   // not hidden
      ".rec0123abcdfedc098700c0ffee-42-7-0-abcdef.tmp",    // no name before the tag
      ".a.rec0123abcdfedc098700c0ffe-42-7-0-abcdef.tmp",   // a hash too short
      ".a.rec0123abcdfedc098g00c0ffee-42-7-0-abcdef.tmp",  // not hex
      ".a.rec0123ABCDfedc098700c0ffee-42-7-0-abcdef.tmp",  // not our hex
      ".a.rec0123abcdfedc098700c0ffee-0-7-0-abcdef.tmp",   // no process 0
      ".a.rec0123abcdfedc098700c0ffee--42-7-0-abcdef.tmp",
      ".a.rec0123abcdfedc098700c0ffee-4x2-7-0-abcdef.tmp",
      ".a.rec0123abcdfedc098700c0ffee-99999999999-7-0-abcdef.tmp",  // beyond 32 bits
      ".a.rec0123abcdfedc098700c0ffee-42-7-abcdef.tmp",             // no user
      ".a.rec0123abcdfedc098700c0ffee-42-7-0-abcde.tmp",            // random part too short
      ".a.rec0123abcdfedc098700c0ffee-42-7-0.tmp",
      ".a.rec0123abcdfedc0987-42-abcdef.tmp",  // the names of earlier versions
  };
  for (const char* name : others) EXPECT_EQ(files::writerOf(name), std::nullopt) << name;
  EXPECT_EQ(files::writerOf(".a.rec0123abcdfedc098700c0ffee-42-7-0-abcdef.tmp"),
            (files::TemporaryWriter{0x0123abcd, 0xfedc0987, 0x00c0ffee, 42, 7, 0}));
}

}  // namespace
}  // namespace files
