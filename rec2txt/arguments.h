// rec2txt's command line: its options, its --help and --version texts, and
// the Options a command line asks for.
#ifndef REC2TXT_ARGUMENTS_H_
#define REC2TXT_ARGUMENTS_H_

#include <string>
#include <vector>

#include "rec2txt/gnu_command_line.h"
#include "rec2txt/options.h"

namespace rec2txt {

// What a command line asks for: a run with its options, or a text to print
// (--help, --version) and nothing else.
struct Arguments {
  Request request = Request::Run;
  Options options;   // for Request::Run
  std::string text;  // for Request::Help and Request::Version
};

// args, the arguments after the program's name, read by the GNU rules
// (readCommandLine) and checked together. Throws UsageError.
Arguments readArguments(const std::vector<std::string>& args);

}  // namespace rec2txt

#endif  // REC2TXT_ARGUMENTS_H_
