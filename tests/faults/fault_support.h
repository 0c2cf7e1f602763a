// Running a conversion under an injected fault, and checking afterwards that
// nothing was lost: the outcome, the descriptors left open, the files left behind.
#ifndef TESTS_FAULTS_FAULT_SUPPORT_H_
#define TESTS_FAULTS_FAULT_SUPPORT_H_

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "convert/converter.h"

namespace faults {

namespace fs = std::filesystem;

// The two ways a user converts: the core as the window calls it, and rec2txt.
enum class Via { Core, Rec2txt };
std::ostream& operator<<(std::ostream& out, Via via);

// What a test's output file holds before the conversion that should leave it alone.
inline const std::string kEarlierText = "an earlier conversion\r\n";

// What one conversion attempt came to.
struct Outcome {
  int status = 0;       // rec2txt's exit status; for the core 0, or 1 when it threw FileError
  std::string message;  // FileError::what(), or all that rec2txt wrote to standard error
  std::string leaked;   // descriptors open after the attempt that were not before; empty if none
};
std::ostream& operator<<(std::ostream& out, const Outcome& outcome);

// The open descriptors of this process, each as "fd -> what it refers to".
std::vector<std::string> openDescriptors();

// The open descriptors once they equal expected, or after five seconds of
// looking again, calling meanwhile between looks: a library's own thread
// (Qt's file dialog lists folders on one) may hold a descriptor open for a
// moment after a command has ended, or open one of its own only later. A
// descriptor a command leaves open is still there at the end.
std::vector<std::string> settledDescriptors(const std::vector<std::string>& expected,
                                            const std::function<void()>& meanwhile);

// Converts input into output through the core (OutputFile::replacing and
// convertFile; progress is called as the core calls it) or through
// rec2txt::run as "rec2txt -q -f -o output input".
Outcome convert(Via via, const fs::path& input, const fs::path& output,
                const convert::ProgressFn& progress = {});

// rec2txt::run with args (the program name is added), standard error captured.
Outcome runRec2txt(const std::vector<std::string>& args);

// Runs body in a forked child, so that it may change limits or give up root
// without affecting the tests; the child is killed after timeout.
Outcome inChild(const std::function<Outcome()>& body,
                std::chrono::seconds timeout = std::chrono::seconds(60));

// inChild, with the child giving up root first, so that permission bits
// apply. When root cannot be given up the outcome's status is
// kCannotGiveUpRoot and its message says why.
inline constexpr int kCannotGiveUpRoot = -3;
Outcome inUnprivilegedChild(const std::function<Outcome()>& body);

// Every entry under dir, recursively: a regular file with its bytes, a link
// with its text, anything else by its kind (a device with its number). Two snapshots differ when a
// partial output, a leftover temporary file or a changed earlier file is there.
std::map<std::string, std::string> snapshot(const fs::path& dir);

bool containsIgnoringCase(const std::string& text, const std::string& part);

}  // namespace faults

#endif  // TESTS_FAULTS_FAULT_SUPPORT_H_
