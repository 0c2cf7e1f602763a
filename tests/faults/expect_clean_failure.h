// The check every fault ends with: a clear error and nothing left open.
#ifndef TESTS_FAULTS_EXPECT_CLEAN_FAILURE_H_
#define TESTS_FAULTS_EXPECT_CLEAN_FAILURE_H_

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/faults/fault_support.h"

namespace faults {

// The attempt failed with an error naming the file (quoted) and the reason,
// and left no descriptor open; rec2txt said so in one "rec2txt: error:" line.
inline void expectCleanFailure(Via via, const Outcome& outcome, const fs::path& named,
                               const std::string& reason) {
  EXPECT_EQ(outcome.status, 1) << outcome;
  EXPECT_THAT(outcome.message, testing::HasSubstr("'" + named.string() + "'"));
  EXPECT_TRUE(containsIgnoringCase(outcome.message, reason)) << outcome << "; wanted " << reason;
  EXPECT_EQ(outcome.leaked, "");
  if (via == Via::Rec2txt) {
    EXPECT_EQ(outcome.message.rfind("rec2txt: error: ", 0), 0u) << outcome;
    EXPECT_EQ(std::count(outcome.message.begin(), outcome.message.end(), '\n'), 1) << outcome;
  }
}

}  // namespace faults

#endif  // TESTS_FAULTS_EXPECT_CLEAN_FAILURE_H_
