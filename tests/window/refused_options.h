// Command lines that Qt would read options from, were it given the program's
// own: each must be refused by the program with its usage, whatever the
// display. Run by the headless tests (no display, the offscreen platform) and
// by those on a real X server.
#ifndef TESTS_WINDOW_REFUSED_OPTIONS_H_
#define TESTS_WINDOW_REFUSED_OPTIONS_H_

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/window/form/form_test_support.h"

namespace window_testing {

struct RefusedCommandLine {
  std::vector<std::string> arguments;
  std::string refused;  // the option named in the refusal
};

// Qt's own options (each changed what the window did, or ended the program
// with an abort), and --version, which a user tries (the program has none).
inline const RefusedCommandLine kQtOptionsAndHelp[] = {
    {{"-reverse"}, "-reverse"},
    {{"-style", "fusion"}, "-style"},
    {{"-platform", "bogus"}, "-platform"},
    {{"-platform", "offscreen"}, "-platform"},
    {{"-display", ":99"}, "-display"},
    {{"-session", "recconvert-1"}, "-session"},
    {{"-qwindowgeometry", "10x10+0+0"}, "-qwindowgeometry"},
    {{"A.REC", "-reverse"}, "-reverse"},
    {{"--version"}, "--version"},
};

// Runs recconvert with each command line through env(1) with envArguments
// (e.g. {"-u", "DISPLAY"}): the usage on standard error and status 2, nothing
// else. A window that opened instead is ended by timeout(1) (status 124).
inline void ExpectEachRefusedWithTheUsage(const std::vector<std::string>& envArguments) {
  for (const auto& [arguments, refused] : kQtOptionsAndHelp) {
    std::vector<std::string> command = envArguments;
    command.insert(command.end(), {"/usr/bin/timeout", "10", RECCONVERT_PATH});
    command.insert(command.end(), arguments.begin(), arguments.end());
    SCOPED_TRACE(testing::PrintToString(command));
    const auto run = testing_support::runProcess("/usr/bin/env", command);
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.err, "recconvert: unknown option '" + refused + "'\n" + kUsage);
    EXPECT_EQ(run.out, "");
  }
}

}  // namespace window_testing

#endif  // TESTS_WINDOW_REFUSED_OPTIONS_H_
