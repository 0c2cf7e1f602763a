// rec2txt run as a child process in a scratch directory of its own.
#ifndef TESTS_REC2TXT_REC2TXT_FIXTURE_H_
#define TESTS_REC2TXT_REC2TXT_FIXTURE_H_

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "recorder/record_encoder.h"
#include "tests/support/process.h"
#include "tests/support/test_support.h"

namespace rec2txt_testing {

inline constexpr int kAllConverted = 0;
inline constexpr int kSomeFailed = 1;
inline constexpr int kUsageError = 2;

// A small recorder file whose bytes depend on seed, so different inputs
// convert to different texts.
inline std::string recorderBytes(int seed, int records = 3) {
  return recorder::encoding::recorderFile(static_cast<std::uint64_t>(records),
                                          static_cast<std::uint32_t>(seed));
}

// A record at 2009-07-03 14:05:09 with `missing` samples without value.
inline std::string record(int missing, int day = 3) {
  recorder::encoding::RawRecord r{};
  for (int i = 0; i < 10; ++i) {
    if (i < missing) {
      recorder::encoding::putNoValue(&r[2 * i], static_cast<std::uint8_t>(10 * i));
    } else {
      recorder::encoding::putSample(&r[2 * i], 10 * i);
    }
  }
  recorder::encoding::putDateTime(r.data(), 2009, 7, day, 14, 5, 9);
  return recorder::encoding::bytesOf(r);
}

inline std::string header() {
  return recorder::encoding::bytesOf(recorder::encoding::kTypicalHeader);
}

class Rec2txtTest : public ::testing::Test {
 protected:
  testing_support::ProcessResult rec2txt(const std::vector<std::string>& args) {
    return testing_support::runProcess(REC2TXT_PATH, args, dir.path());
  }
  // Runs script with /bin/sh in the scratch directory; "$REC2TXT" names the program.
  testing_support::ProcessResult shell(const std::string& script) {
    return testing_support::runProcess(
        "/bin/sh", {"-c", "REC2TXT='" + std::string(REC2TXT_PATH) + "'; " + script}, dir.path());
  }
  std::filesystem::path makeInput(const std::string& name, int seed = 1) {
    testing_support::writeFile(dir / name, recorderBytes(seed));
    return dir / name;
  }

  testing_support::TempDir dir;
};

// Runs of several files: directories, parallel jobs, summaries.
class BatchTest : public Rec2txtTest {};

}  // namespace rec2txt_testing

#endif  // TESTS_REC2TXT_REC2TXT_FIXTURE_H_
