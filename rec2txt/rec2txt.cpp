#include "rec2txt/rec2txt.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <string>
#include <system_error>
#include <vector>

#include "files/file_io.h"
#include "files/process_limits.h"
#include "files/standard_streams.h"
#include "rec2txt/arguments.h"
#include "rec2txt/options.h"
#include "rec2txt/run_jobs.h"

namespace rec2txt {

namespace {

void reportError(const std::string& message) {
  files::writeStandard(files::StandardStream::Error, "rec2txt: error: " + message + "\n");
}

// What one conversion holds open at most: its input, its output (an unnamed
// file until it is complete), the output's folder, the input's folder and,
// while that is opened, the folders between it and the folder named on the
// command line; a worker also keeps the folders of its last job open for its
// next. Counted generously, so that a run never fails for lack of descriptors
// when files come to be opened another way.
constexpr std::uint64_t kDescriptorsPerJob = 8;
// What the process holds besides its jobs: standard input, output and error,
// a folder listed while the jobs are planned, and what the runtime, its
// threads and a sanitizer open.
constexpr std::uint64_t kDescriptorsReserved = 16;

// How many of the requested jobs may run at once with openFileLimit
// descriptors: a low limit makes the run slower, not fail. At least one.
unsigned jobsWithin(std::uint64_t openFileLimit, unsigned requested) {
  const std::uint64_t room = openFileLimit > kDescriptorsReserved
                                 ? (openFileLimit - kDescriptorsReserved) / kDescriptorsPerJob
                                 : 0;
  return static_cast<unsigned>(std::clamp<std::uint64_t>(room, 1, requested));
}

// status, made kSomeFailed where it was kAllConverted and standard output or
// standard error did not take all that was written there (outputFailure: a
// failure of standard output found otherwise): a line the user or a script
// never gets is a failure as a file not written is. A failure of standard
// output is said on standard error. A usage error keeps its status.
int withStreamFailures(int status, std::error_code outputFailure = {}) {
  const files::StandardStreamFailures failures = files::takeStandardStreamFailures();
  const std::error_code output = failures.output ? failures.output : outputFailure;
  if (output) {
    reportError(
        files::FileError(files::FileError::Operation::Write, "standard output", output).what());
  }
  // Saying so may fail in turn, as standard error.
  const bool failed = output || failures.error || files::takeStandardStreamFailures().error;
  return failed && status == kAllConverted ? kSomeFailed : status;
}

// A usage error as the GNU tools report one: what is wrong, on one line
// naming the option, and where to read more.
void reportUsageError(const UsageError& error) {
  reportError(error.what());
  files::writeStandard(files::StandardStream::Error, tryHelpLine("rec2txt") + "\n");
}

// The command line read and carried out.
int runCommandLine(int argc, char** argv) {
  Options options;
  try {
    const Arguments arguments = readArguments(std::vector<std::string>(argv + 1, argv + argc));
    if (arguments.request != Request::Run) {
      // Written as any other output, so that a failure to write it is seen.
      files::writeStandard(files::StandardStream::Output, arguments.text);
      return kAllConverted;
    }
    options = arguments.options;
  } catch (const UsageError& error) {
    reportUsageError(error);
    return kUsageError;
  }
  options.jobs = jobsWithin(files::raiseOpenFileLimit(), options.jobs);
  try {
    return convertAll(options);
  } catch (const std::exception& error) {
    // Out of memory or threads outside any one file's conversion.
    reportError(error.what());
    return kSomeFailed;
  }
}
}  // namespace

int run(int argc, char** argv) {
  try {
    files::guardStandardStreams();
  } catch (const files::FileError& error) {
    reportError(error.what());  // where standard error is open
    return kSomeFailed;
  }
  return withStreamFailures(runCommandLine(argc, argv));
}

int closeStandardOutput(int status) {
  return withStreamFailures(status, files::closeStandardOutput());
}

}  // namespace rec2txt
