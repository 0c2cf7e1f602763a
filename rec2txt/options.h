// What the command line asked for.
#ifndef REC2TXT_OPTIONS_H_
#define REC2TXT_OPTIONS_H_

#include <string>
#include <vector>

#include "formats/format_table.h"

namespace rec2txt {

inline constexpr const char* kStandardOutput = "-";  // as -o's PATH
inline constexpr const char* kStandardInput = "-";   // as a FILE

enum class SummaryStyle { Text, Json };

struct Options {
  std::vector<std::string> inputs;  // files and directories
  std::string output;
  std::string outputDir;
  bool force = false;
  bool update = false;   // convert only where the output is missing or older than the input
  bool fifo = false;     // read FIFOs named as FILEs to their end instead of refusing them
  bool fsync = false;    // wait until each output is on the disk before going on
  bool quiet = false;    // only errors and warnings on standard error
  bool verbose = false;  // also the outputs found up to date, and a total for every run of several
  bool recursive = false;
  unsigned jobs = 1;
  bool jobsGiven = false;  // -j was given: jobs is the user's, not the default
  const formats::OutputFormat* format = &formats::outputFormats().front();
  // The table options' values and the records kept, for the format's make()
  // (its countDetails is the run's to set).
  formats::FormatRequest formatRequest;
  SummaryStyle summary = SummaryStyle::Text;
};

}  // namespace rec2txt

#endif  // REC2TXT_OPTIONS_H_
