// The GNU tools' conventions for a command line, over the options a CLI::App
// defines: the arguments read as getopt_long reads them, and --help laid out
// as theirs is.
#ifndef REC2TXT_GNU_COMMAND_LINE_H_
#define REC2TXT_GNU_COMMAND_LINE_H_

#include <cstddef>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace CLI {
class App;
}  // namespace CLI

namespace rec2txt {

// A command line that cannot be carried out, in the program's own words: one
// line that names the option and says what it expects.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What a command line asks for besides its options' values.
enum class Request { Run, Help, Version };

// What each option that takes a value expects, by its long name ("--jobs":
// "a number from 1 to 1024"), for the error that refuses it without one.
using Expectations = std::map<std::string, std::string>;

// Reads args (the arguments after the program's name) into app's options as
// getopt_long reads a command line:
//  - a long option by its whole name, or by any abbreviation of it that no
//    other long option begins with ("--vers" is --version; "--out" is
//    refused, naming --output and --output-dir); a whole name wins over the
//    longer names it begins ("--output");
//  - its value as "--name=VALUE" or the next argument, whatever that holds
//    ("-o -x.txt" writes -x.txt);
//  - short options alone or together ("-qf", "-j4", "-j 4", "-qo out.txt");
//  - "--" ends the options; "-", and every argument not starting with '-',
//    is an operand wherever it stands;
//  - of an option given more than once the last one counts (operands add
//    up), so that a wrapper's or an alias's options can be overridden.
// The options named --help and --version are answered where they are met:
// the rest of the line is not read, and Help or Version is returned. A line
// that breaks these rules throws UsageError; app then holds nothing.
Request readCommandLine(CLI::App& app, const std::vector<std::string>& args,
                        const Expectations& expectations);

// Makes app.help() print the GNU layout within width columns: "Usage:" and
// app's description first, then the options in aligned columns
// ("  -o, --output=PATH   write ...", "      --fifo   ..."), the first group
// without a heading and each other under its name, then app's footer. Option
// descriptions and the footer are wrapped between words; a footer paragraph
// with lines that begin with a space (a table) keeps its line breaks.
void formatHelpTheGnuWay(CLI::App& app, std::size_t width);

// The line after a usage error.
std::string tryHelpLine(const std::string& program);

}  // namespace rec2txt

#endif  // REC2TXT_GNU_COMMAND_LINE_H_
