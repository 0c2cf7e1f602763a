// rec2txt's command line read in the process: each line of the table is the
// Options it asks for (the fields that differ from the defaults), the text it
// answers with, or its usage error. The child-process tests
// (command_line_test.cpp) hold the same through the program, with its exit
// status and streams.
#include "rec2txt/arguments.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "formats/format_table.h"
#include "rec2txt/option_table.h"

namespace {

using rec2txt::Arguments;
using rec2txt::Options;
using rec2txt::readArguments;
using rec2txt::Request;
using rec2txt::UsageError;

// POSIXLY_CORRECT set for the life of the object.
class PosixlyCorrect {
 public:
  PosixlyCorrect() { set("1"); }
  ~PosixlyCorrect() { set(nullptr); }

 private:
  static void set(const char* value) {
#ifdef _WIN32
    _putenv_s("POSIXLY_CORRECT", value ? value : "");
#else
    if (value) {
      setenv("POSIXLY_CORRECT", value, 1);
    } else {
      unsetenv("POSIXLY_CORRECT");
    }
#endif
  }
};

std::string text(const recorder::DateTime& t) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d", t.year, t.month, t.day,
                t.hour, t.minute, t.second);
  return buffer;
}

// The options that differ from a run's defaults, in one line.
std::string described(const Options& o) {
  const Options defaults;
  const formats::CsvOptions layout;
  const formats::CsvOptions& l = o.formatRequest.layout;
  std::string d;
  const auto add = [&](bool differs, const std::string& item) {
    if (differs) d += (d.empty() ? "" : " ") + item;
  };
  std::string inputs;
  for (const std::string& input : o.inputs) inputs += (inputs.empty() ? "" : ",") + input;
  add(true, "inputs=" + inputs);
  add(!o.output.empty(), "output=" + o.output);
  add(!o.outputDir.empty(), "output-dir=" + o.outputDir);
  add(o.force, "force");
  add(o.update, "update");
  add(o.fifo, "fifo");
  add(o.fsync, "fsync");
  add(o.quiet, "quiet");
  add(o.verbose, "verbose");
  add(o.recursive, "recursive");
  add(o.jobsGiven, "jobs=" + std::to_string(o.jobs));
  add(o.summary != defaults.summary, "summary=json");
  add(o.format != defaults.format, "format=" + std::string(o.format->name));
  add(l.delimiter != layout.delimiter,
      std::string("delimiter=") + (l.delimiter == '\t' ? "tab" : std::string(1, l.delimiter)));
  add(l.decimalMark != layout.decimalMark, "decimal-comma");
  add(l.missing != layout.missing, "missing=" + l.missing);
  add(l.time != layout.time, "time=split");
  add(l.headerComment, "meta");
  add(l.lineEnd != layout.lineEnd, "newline=lf");
  const recorder::TimeRange& range = o.formatRequest.range;
  add(range.from().has_value(), "from=" + (range.from() ? text(*range.from()) : ""));
  add(range.to().has_value(), "to=" + (range.to() ? text(*range.to()) : ""));
  return d;
}

// What readArguments makes of args: "help", "version", the options
// described, or "error: " and the usage error's text.
std::string outcome(const std::vector<std::string>& args) {
  try {
    const Arguments arguments = readArguments(args);
    switch (arguments.request) {
      case Request::Help: return "help";
      case Request::Version: return "version";
      case Request::Run: break;
    }
    return described(arguments.options);
  } catch (const UsageError& error) {
    return std::string("error: ") + error.what();
  }
}

struct Case {
  std::vector<std::string> args;
  std::string outcome;
  bool posixlyCorrect = false;
};

// clang-format off
const Case kCases[] = {
  // Formats and table options, in each spelling of their values.
  {{"a.rec"}, "inputs=a.rec"},
  {{"--format", "csv", "a.rec"}, "inputs=a.rec format=csv"},
  {{"--format=tsv", "a.rec"}, "inputs=a.rec format=tsv delimiter=tab"},
  {{"--format", "text", "a.rec"}, "inputs=a.rec"},
  {{"--format", "csv", "--decimal-comma", "a.rec"}, "inputs=a.rec format=csv delimiter=; decimal-comma"},
  {{"--format", "tsv", "--decimal-comma", "a.rec"}, "inputs=a.rec format=tsv delimiter=tab decimal-comma"},
  {{"--format", "csv", "--delimiter", "tab", "a.rec"}, "inputs=a.rec format=csv delimiter=tab"},
  {{"--format", "csv", "--delimiter", "\\t", "a.rec"}, "inputs=a.rec format=csv delimiter=tab"},
  {{"--format", "tsv", "--delimiter=|", "a.rec"}, "inputs=a.rec format=tsv delimiter=|"},
  {{"--format", "csv", "--time", "split", "--meta", "--missing", "NaN", "--newline", "lf", "a.rec"},
   "inputs=a.rec format=csv missing=NaN time=split meta newline=lf"},
  {{"--format", "csv", "--time", "iso", "--newline", "crlf", "a.rec"}, "inputs=a.rec format=csv"},
  {{"--format", "csv", "--from", "2009-07-03", "--to", "2009-07-03T14:05", "a.rec"},
   "inputs=a.rec format=csv from=2009-07-03T00:00:00 to=2009-07-03T14:05:59"},
  {{"--format", "csv", "--from", "", "--to", "", "a.rec"}, "inputs=a.rec format=csv"},
  // The other options.
  {{"-o", "x.txt", "a.rec"}, "inputs=a.rec output=x.txt"},
  {{"-d", "out", "-r", "-f", "-u", "--fifo", "--fsync", "a.rec", "logs"},
   "inputs=a.rec,logs output-dir=out force update fifo fsync recursive"},
  {{"-j", "4", "--summary", "json", "a.rec"}, "inputs=a.rec jobs=4 summary=json"},
  {{"-o", "-", "-"}, "inputs=- output=-"},
  // -c, as gzip's: -o - by a letter of its own, for one FILE.
  {{"-c", "a.rec"}, "inputs=a.rec output=-"},
  {{"-qc", "-"}, "inputs=- output=- quiet"},
  {{"--stdout", "--format", "csv", "a.rec"}, "inputs=a.rec output=- format=csv"},
  {{"-c", "a.rec", "b.rec"}, "error: option '--stdout' expects exactly one FILE, not 2"},
  {{"-c", "-r", "logs", "a.rec"}, "error: option '--stdout' expects exactly one FILE, not 2"},
  {{"-c", "-o", "x.txt", "a.rec"}, "error: option '--stdout' cannot be used with '--output'"},
  {{"-o", "-", "--stdout", "a.rec"}, "error: option '--stdout' cannot be used with '--output'"},
  {{"-c", "-d", "out", "a.rec"}, "error: option '--stdout' cannot be used with '--output-dir'"},
  {{"-c", "--summary", "json", "a.rec"}, "error: option '--summary json' cannot be used with '--stdout': standard output is kept for the data"},
  {{"-c"}, "error: missing FILE: name the recorder files, or folders holding them, to convert"},
  // The last of a repeated option counts; of -q and -v the later.
  {{"--format", "csv", "--format", "tsv", "a.rec"}, "inputs=a.rec format=tsv delimiter=tab"},
  {{"-o", "x.txt", "-o", "y.txt", "a.rec"}, "inputs=a.rec output=y.txt"},
  {{"-j", "0", "-j", "2", "a.rec"}, "inputs=a.rec jobs=2"},
  {{"--summary", "json", "--summary", "text", "a.rec"}, "inputs=a.rec"},
  {{"-v", "-q", "a.rec"}, "inputs=a.rec quiet"},
  {{"-q", "-v", "a.rec"}, "inputs=a.rec verbose"},
  {{"-qv", "a.rec"}, "inputs=a.rec verbose"},
  {{"-vq", "-q", "a.rec"}, "inputs=a.rec quiet"},
  // Abbreviations no other long option begins with; a whole name wins over longer ones.
  {{"--form=csv", "--q", "a.rec"}, "inputs=a.rec quiet format=csv"},
  {{"--output", "x.txt", "a.rec"}, "inputs=a.rec output=x.txt"},
  {{"--output-d", "out", "a.rec"}, "inputs=a.rec output-dir=out"},
  {{"--format", "csv", "--dec", "--delim=tab", "--mi", "x", "--ne=lf", "a.rec"},
   "inputs=a.rec format=csv delimiter=tab decimal-comma missing=x newline=lf"},
  {{"--rec", "--up", "--fs", "--fi", "a.rec"}, "inputs=a.rec update fifo fsync recursive"},
  // Values glued, after '=', or the next argument whatever it looks like.
  {{"-qo", "-x.txt", "a.rec"}, "inputs=a.rec output=-x.txt quiet"},
  {{"--output=--y.txt", "a.rec"}, "inputs=a.rec output=--y.txt"},
  {{"--output", "--y.txt", "a.rec"}, "inputs=a.rec output=--y.txt"},
  {{"-qj2", "a.rec"}, "inputs=a.rec quiet jobs=2"},
  {{"-oz.txt", "a.rec"}, "inputs=a.rec output=z.txt"},
  {{"-j", "-3", "a.rec"}, "error: invalid -j argument '-3'; expected a number from 1 to 1024"},
  {{"--output=", "a.rec"}, "inputs=a.rec"},
  // Options after the operands, operands in their order; "--" ends the options.
  {{"a.rec", "-q", "b.rec", "--format", "csv", "c.rec"}, "inputs=a.rec,b.rec,c.rec quiet format=csv"},
  {{"-q", "--", "-o", "a.rec", "--"}, "inputs=-o,a.rec,-- quiet"},
  {{"--", "--help"}, "inputs=--help"},
  {{"-", "-q"}, "error: FILE '-' is standard input, which has no name to derive the output's from: give -o PATH, or -c for standard output"},
  // With POSIXLY_CORRECT the first operand ends the options, as in the GNU tools.
  {{"-q", "a.rec", "-v", "b.rec"}, "inputs=a.rec,-v,b.rec quiet", true},
  {{"a.rec", "--help"}, "inputs=a.rec,--help", true},
  {{"-q", "--", "-v"}, "inputs=-v quiet", true},
  {{"--form", "csv", "a.rec"}, "inputs=a.rec format=csv", true},
  // --help and --version are answered where they are met.
  {{"--help"}, "help"},
  {{"-h"}, "help"},
  {{"--he"}, "help"},
  {{"-qh", "--bogus"}, "help"},
  {{"a.rec", "--help", "-j", "abc"}, "help"},
  {{"--version"}, "version"},
  {{"--vers", "-j", "abc"}, "version"},
  {{"--bogus", "--help"}, "error: unrecognized option '--bogus'"},
  // Usage errors: options that do not exist.
  {{}, "error: missing FILE: name the recorder files, or folders holding them, to convert"},
  {{"-q"}, "error: missing FILE: name the recorder files, or folders holding them, to convert"},
  {{"--no-such-option", "a.rec"}, "error: unrecognized option '--no-such-option'"},
  {{"-x", "a.rec"}, "error: unrecognized option '-x'"},
  {{"-qx", "a.rec"}, "error: unrecognized option '-x' in '-qx'"},
  {{"-xq", "a.rec"}, "error: unrecognized option '-x' in '-xq'"},
  {{"-q-", "a.rec"}, "error: unrecognized option '--' in '-q-'"},
  {{"-:", "a.rec"}, "error: unrecognized option '-:'"},
  {{"--bad\nname", "a.rec"}, "error: unrecognized option '--bad'$'\\n''name'"},
  {{"--=x", "a.rec"}, "error: unrecognized option '--=x'"},
  {{"--bogus=3", "a.rec"}, "error: unrecognized option '--bogus=3'"},
  {{"---x", "a.rec"}, "error: unrecognized option '---x'"},
  // Abbreviations that more than one long option begins with.
  {{"--fo", "a.rec"}, "error: option '--fo' is ambiguous; possibilities: '--force' '--format'"},
  {{"--out", "x.txt", "a.rec"}, "error: option '--out' is ambiguous; possibilities: '--output' '--output-dir'"},
  {{"--ver", "a.rec"}, "error: option '--ver' is ambiguous; possibilities: '--verbose' '--version'"},
  {{"--t=iso", "a.rec"}, "error: option '--t' is ambiguous; possibilities: '--time' '--to'"},
  {{"--f", "a.rec"}, "error: option '--f' is ambiguous; possibilities: '--force' '--fifo' '--fsync' '--format' '--from'"},
  // A value missing, or given to an option that takes none.
  {{"a.rec", "-j"}, "error: option '-j' needs a value: a number from 1 to 1024"},
  {{"a.rec", "--jobs"}, "error: option '--jobs' needs a value: a number from 1 to 1024"},
  {{"a.rec", "--form"}, "error: option '--format' needs a value: 'text', 'csv' or 'tsv'"},
  {{"a.rec", "-o"}, "error: option '-o' needs a value: a file name, or '-' for standard output"},
  {{"a.rec", "-qd"}, "error: option '-d' needs a value: a folder"},
  {{"a.rec", "--summary"}, "error: option '--summary' needs a value: 'text' or 'json'"},
  {{"--force=yes", "a.rec"}, "error: option '--force' takes no value"},
  {{"--vers=2", "a.rec"}, "error: option '--version' takes no value"},
  {{"--help=", "a.rec"}, "error: option '--help' takes no value"},
  // Values out of their range or set.
  {{"-j", "abc", "a.rec"}, "error: invalid -j argument 'abc'; expected a number from 1 to 1024"},
  {{"-j0", "a.rec"}, "error: invalid -j argument '0'; expected a number from 1 to 1024"},
  {{"--jobs=1025", "a.rec"}, "error: invalid --jobs argument '1025'; expected a number from 1 to 1024"},
  {{"-j", "4x", "a.rec"}, "error: invalid -j argument '4x'; expected a number from 1 to 1024"},
  {{"--format", "xml", "a.rec"}, "error: invalid --format argument 'xml'; expected 'text', 'csv' or 'tsv'"},
  {{"--format", "", "a.rec"}, "error: invalid --format argument ''; expected 'text', 'csv' or 'tsv'"},
  {{"--summary", "yaml", "a.rec"}, "error: invalid --summary argument 'yaml'; expected 'text' or 'json'"},
  {{"--format", "csv", "--time", "local", "a.rec"}, "error: invalid --time argument 'local'; expected 'iso' or 'split'"},
  {{"--format", "csv", "--newline", "cr", "a.rec"}, "error: invalid --newline argument 'cr'; expected 'crlf' or 'lf'"},
  {{"-d", "", "a.rec"}, "error: invalid -d argument ''; expected a folder"},
  // Options that do not go together.
  {{"-o", "x.txt", "a.rec", "b.rec"}, "error: option '--output' expects exactly one FILE, not 2; use --output-dir for several"},
  {{"-o", "x.txt", "-d", "out", "a.rec"}, "error: option '--output-dir' cannot be used with '--output'"},
  {{"--summary", "json", "-o", "-", "a.rec"}, "error: option '--summary json' cannot be used with '-o -': standard output is kept for the data"},
  // The table options need a format that takes them.
  {{"--time", "split", "a.rec"}, "error: option '--time' needs --format csv or --format tsv"},
  {{"--meta", "a.rec"}, "error: option '--meta' needs --format csv or --format tsv"},
  {{"--format", "text", "--from", "2009-07-03", "a.rec"}, "error: option '--from' needs --format csv or --format tsv"},
  {{"--newline", "lf", "a.rec"}, "error: option '--newline' needs --format csv or --format tsv"},
  {{"--to", "2009-07-03", "--missing", "y", "a.rec"}, "error: option '--missing' needs --format csv or --format tsv"},
  {{"--format", "csv", "--delimiter", "::", "a.rec"}, "error: invalid --delimiter argument '::'; expected one character, or 'tab'"},
  {{"--format", "csv", "--delimiter", ".", "a.rec"}, "error: invalid --delimiter argument '.' (the decimal mark); expected a character that cannot occur inside a cell"},
  {{"--format", "csv", "--delimiter", "3", "a.rec"}, "error: invalid --delimiter argument '3'; expected a character that cannot occur inside a cell"},
  {{"--format", "csv", "--decimal-comma", "--delimiter", ",", "a.rec"}, "error: invalid --delimiter argument ',' (the decimal mark); expected a character that cannot occur inside a cell"},
  {{"--format", "csv", "--missing", "n,a", "a.rec"}, "error: invalid --missing argument 'n,a'; expected a text without the delimiter ',', '\"', CR or LF"},
  {{"--format", "tsv", "--missing", "a\tb", "a.rec"}, "error: invalid --missing argument 'a'$'\\t''b'; expected a text without the delimiter $'\\t', '\"', CR or LF"},
  {{"--format", "csv", "--missing", std::string(65, 'x'), "a.rec"}, "error: invalid --missing argument '" + std::string(65, 'x') + "'; expected a text of at most 64 characters"},
  {{"--format", "csv", "--from", "3 July 2009", "a.rec"}, "error: invalid --from argument '3 July 2009'; expected a date and time like 2009-07-03, 2009-07-03T14:05 or 2009-07-03T14:05:09"},
  {{"--format", "csv", "--to", "2009-02-29", "a.rec"}, "error: invalid --to argument '2009-02-29'; expected a date and time like 2009-07-03, 2009-07-03T14:05 or 2009-07-03T14:05:09"},
  {{"--format", "csv", "--from", "2009-07-04", "--to", "2009-07-03", "a.rec"}, "error: invalid --to argument '2009-07-03'; expected a time at or after --from 2009-07-04"},
  // Two faults on a line: the one checked first is said.
  // A value wrong whatever else the line holds is said before what the rest lacks: a FILE
  // ("--jobs day1.rec" takes the file for the value), or a format that takes the option.
  {{"-j", "abc", "--summary", "yaml", "--format", "xml"}, "error: invalid -j argument 'abc'; expected a number from 1 to 1024"},
  {{"--jobs", "day1.rec"}, "error: invalid --jobs argument 'day1.rec'; expected a number from 1 to 1024"},
  // The option is named as the line gave it last, as the GNU tools name it: short, or long
  // and whole however abbreviated.
  {{"-j", "day1.rec"}, "error: invalid -j argument 'day1.rec'; expected a number from 1 to 1024"},
  {{"--jo", "day1.rec"}, "error: invalid --jobs argument 'day1.rec'; expected a number from 1 to 1024"},
  {{"--jobs", "2", "-qj", "x", "a.rec"}, "error: invalid -j argument 'x'; expected a number from 1 to 1024"},
  {{"-j", "2", "--jobs=x", "a.rec"}, "error: invalid --jobs argument 'x'; expected a number from 1 to 1024"},
  {{"-q", "--format", "day1.rec"}, "error: invalid --format argument 'day1.rec'; expected 'text', 'csv' or 'tsv'"},
  {{"--time", "day1.rec"}, "error: invalid --time argument 'day1.rec'; expected 'iso' or 'split'"},
  {{"--meta", "--to", "day1.rec", "a.rec"}, "error: invalid --to argument 'day1.rec'; expected a date and time like 2009-07-03, 2009-07-03T14:05 or 2009-07-03T14:05:09"},
  {{"--delimiter", "day1.rec"}, "error: invalid --delimiter argument 'day1.rec'; expected one character, or 'tab'"},
  {{"-j", "abc", "--summary", "yaml", "a.rec"}, "error: invalid -j argument 'abc'; expected a number from 1 to 1024"},
  {{"--format", "xml", "--time", "split", "a.rec"}, "error: invalid --format argument 'xml'; expected 'text', 'csv' or 'tsv'"},
  {{"-o", "x", "-d", "", "-j", "0", "a.rec"}, "error: invalid -j argument '0'; expected a number from 1 to 1024"},
  {{"--format", "csv", "--newline", "cr", "--delimiter", "::", "a.rec"}, "error: invalid --newline argument 'cr'; expected 'crlf' or 'lf'"},
  {{"--format", "csv", "--missing", "n,a", "--to", "x", "a.rec"}, "error: invalid --to argument 'x'; expected a date and time like 2009-07-03, 2009-07-03T14:05 or 2009-07-03T14:05:09"},
  {{"--format", "csv", "--missing", "n;a", "--delimiter", ";", "a.rec"}, "error: invalid --missing argument 'n;a'; expected a text without the delimiter ';', '\"', CR or LF"},
};
// clang-format on

TEST(ArgumentsTest, EachCommandLineAsksForItsOptionsOrIsRefusedInOurWords) {
  for (const Case& c : kCases) {
    std::optional<PosixlyCorrect> posixlyCorrect;
    if (c.posixlyCorrect) posixlyCorrect.emplace();
    EXPECT_EQ(outcome(c.args), c.outcome)
        << testing::PrintToString(c.args) << (c.posixlyCorrect ? " with POSIXLY_CORRECT" : "");
  }
}

// Every format of the format table is one --format takes, under its name,
// and takes exactly the table options its row lists.
TEST(ArgumentsTest, TheFormatTableSaysWhichFormatTakesWhichOption) {
  for (const formats::OutputFormat& format : formats::outputFormats()) {
    const std::string name(format.name);
    EXPECT_EQ(readArguments({"--format", name, "a.rec"}).options.format, &format) << name;
    for (const rec2txt::OptionRow& option : rec2txt::optionTable()) {
      if (!option.table) continue;
      std::vector<std::string> args = {"--format", name, "--" + option.name};
      if (option.takesValue())
        args.push_back(option.name == "delimiter" ? "|"
                       : option.names.empty()     ? "2009-07-03"
                                                  : option.names.front());
      args.push_back("a.rec");
      const std::string result = outcome(args);
      EXPECT_EQ(result.starts_with("error:"), !format.takes.has(*option.table))
          << name << " --" << option.name << ": " << result;
    }
  }
}

// What the option table says is what the reader does: each option by its
// names, with a value where it takes one.
TEST(ArgumentsTest, EveryOptionOfTheTableIsReadByItsNames) {
  for (const rec2txt::OptionRow& option : rec2txt::optionTable()) {
    if (option.name == "help" || option.name == "version") continue;
    std::vector<std::string> names = {"--" + option.name};
    if (option.shortName != '\0') names.push_back(std::string("-") + option.shortName);
    for (const std::string& name : names) {
      const std::string missing = outcome({"a.rec", name});
      EXPECT_EQ(missing.find("needs a value") != std::string::npos, option.takesValue())
          << name << ": " << missing;
      EXPECT_EQ(missing.find("unrecognized"), std::string::npos) << name << ": " << missing;
    }
  }
}

}  // namespace
