// rec2txt's command line: the Options it asks for, read as the GNU tools read
// theirs, and its --help and --version texts.
#ifndef REC2TXT_ARGUMENTS_H_
#define REC2TXT_ARGUMENTS_H_

#include <stdexcept>
#include <string>
#include <vector>

#include "rec2txt/options.h"

namespace rec2txt {

// A command line that cannot be carried out, in the program's own words: one
// line that names the option and says what it expects.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What a command line asks for besides its options' values.
enum class Request { Run, Help, Version };

// What a command line asks for: a run with its options, or a text to print
// (--help, --version) and nothing else.
struct Arguments {
  Request request = Request::Run;
  Options options;   // for Request::Run
  std::string text;  // for Request::Help and Request::Version
};

// args, the arguments after the program's name, read by getopt_long over the
// option table (option_table.h):
//  - a long option by its whole name, or by any abbreviation of it that no
//    other long option begins with ("--vers" is --version; "--out" is
//    refused, naming --output and --output-dir); a whole name wins over the
//    longer names it begins ("--output");
//  - its value as "--name=VALUE" or the next argument, whatever that holds
//    ("-o -x.txt" writes -x.txt);
//  - short options alone or together ("-qf", "-j4", "-j 4", "-qo out.txt");
//  - "--" ends the options; "-", and every argument not starting with '-',
//    is an operand wherever it stands, or, where the environment holds
//    POSIXLY_CORRECT, ends the options as the first operand;
//  - of an option given more than once the last one counts (operands add
//    up), so that a wrapper's or an alias's options can be overridden.
// --help and --version are answered where they are met: the rest of the
// line is not read. Then every value is checked, and the options together.
// Throws UsageError.
Arguments readArguments(const std::vector<std::string>& args);

// --help's text, in the GNU layout.
std::string helpText();

// The line after a usage error.
std::string tryHelpLine(const std::string& program);

}  // namespace rec2txt

#endif  // REC2TXT_ARGUMENTS_H_
