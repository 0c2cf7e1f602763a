#include "rec2txt/arguments.h"

#include <getopt.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>

#include "files/path_text.h"
#include "files/process_limits.h"
#include "files/quoting.h"
#include "formats/csv_format.h"
#include "formats/format_table.h"
#include "rec2txt/option_table.h"
#include "recorder/calendar.h"

namespace rec2txt {
namespace {

namespace fs = std::filesystem;
using files::quotedName;
using formats::OutputFormat;
using formats::TableOption;

// The project's version and copyright line, from CMake.
constexpr const char* kVersion = REC2TXT_VERSION;
constexpr const char* kCopyright = REC2TXT_COPYRIGHT;

// Bounds what jobsOf() accepts and is quoted in kJobs, so the check and its message change
// together.
constexpr unsigned kMostJobs = 1024;

// The names an option's value may take, and what each stands for.
template <typename Value>
using Names = std::span<const std::pair<std::string_view, Value>>;

constexpr std::pair<std::string_view, SummaryStyle> kSummaryStyles[] = {
    {"text", SummaryStyle::Text}, {"json", SummaryStyle::Json}};
constexpr std::pair<std::string_view, formats::TimeColumns> kTimeColumns[] = {
    {"iso", formats::TimeColumns::Iso}, {"split", formats::TimeColumns::Split}};
constexpr std::pair<std::string_view, formats::LineEnd> kLineEnds[] = {
    {"crlf", formats::LineEnd::CrLf}, {"lf", formats::LineEnd::Lf}};

template <typename Value>
std::vector<std::string> namesOf(Names<Value> names) {
  std::vector<std::string> texts;
  for (const auto& name : names) texts.emplace_back(name.first);
  return texts;
}

std::vector<std::string> formatNames() {
  std::vector<std::string> names;
  for (const OutputFormat& format : formats::outputFormats()) names.emplace_back(format.name);
  return names;
}

// "A, B or C", "A and B": items joined as a sentence lists them.
std::string joined(const std::vector<std::string>& items, std::string_view last) {
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) text += i + 1 == items.size() ? std::string(last) : ", ";
    text += items[i];
  }
  return text;
}

// "'text', 'csv' or 'tsv'"
std::string listed(const std::vector<std::string>& names) {
  std::vector<std::string> quoted;
  for (const std::string& name : names) quoted.push_back("'" + name + "'");
  return joined(quoted, " or ");
}

// --format's help: "'text' (the default, fixed columns), 'csv' or 'tsv'".
std::string formatsHelp() {
  std::vector<std::string> items;
  for (const OutputFormat& format : formats::outputFormats()) {
    items.push_back("'" + std::string(format.name) + "'" +
                    (format.help.empty() ? "" : " (" + std::string(format.help) + ")"));
  }
  return joined(items, " or ");
}

// The formats whose row takes option.
std::vector<const OutputFormat*> formatsTaking(TableOption option) {
  std::vector<const OutputFormat*> taking;
  for (const OutputFormat& format : formats::outputFormats()) {
    if (format.takes.has(option)) taking.push_back(&format);
  }
  return taking;
}

// What a value option expects, for its usage errors.
constexpr const char* kFileName = "a file name, or '-' for standard output";
// These phrases must read well after "expects". Most serve twice: addValue() hands them to the
// parser's errors, and the later checks hand them to refuse().
constexpr const char* kFolder = "a folder";
constexpr const char* kDateTime =
    "a date and time like 2009-07-03, 2009-07-03T14:05 or 2009-07-03T14:05:09";
constexpr const char* kDelimiter = "one character, or 'tab'";
constexpr const char* kMissingText = "the text for a sample without value";
// Built at program start, unlike the constants above, because it joins strings at run time. A
// CommandLine must therefore not be made while other global objects are still being initialized.
const std::string kJobs = "a number from 1 to " + std::to_string(kMostJobs);

// The processors this run may use (the affinity mask where there is one, so
// that under taskset -j defaults to what taskset allows).
unsigned defaultJobs() {
  return static_cast<unsigned>(std::max<std::size_t>(1, files::usableProcessors()));
}

std::vector<OptionRow> makeOptionTable() {
  using enum ValueCompletion;
  const std::vector<std::string> none;
  // clang-format off
  return {
    // name, short, value, expects, help; table option; brief, value label, completion, names
    {"output", 'o', "PATH", kFileName,
     "write the output to PATH (one FILE only); '-' writes it to standard output, and nothing "
     "else goes there", {},
     "write the output to PATH (one FILE only); - for standard output", "output file", File, none},
    {"output-dir", 'd', "DIR", kFolder,
     "write each output into DIR instead of beside its input; DIR and the folders above it are "
     "made where missing", {},
     "write each output into DIR, made where missing", "output folder", Folder, none},
    {"stdout", 'c', "", "",
     "write the output to standard output (one FILE only), as -o - does", {},
     "write the output to standard output (one FILE only)", "", None, none},
    {"force", 'f', "", "",
     kWindowsBuild ? "replace outputs that already exist (regular files only; never a device or "
                     "a folder)"
                   : "replace outputs that already exist (regular files only; never a device, "
                     "FIFO, socket or directory)", {},
     "replace outputs that already exist (regular files only)", "", None, none},
    {"update", 'u', "", "",
     "convert only where the output is missing or older than its input; an output that is not "
     "older is up to date, which is no failure", {},
     "convert only where the output is missing or older than its input", "", None, none},
    // Windows has no FIFOs to name (a pipe comes in on standard input): there
    // --fifo is taken, as scripts pass it, and left out of --help.
    {"fifo", '\0', "", "",
     kWindowsBuild ? ""
                   : "read a FILE that is a FIFO (a pipe, /dev/stdin, <(...)) to its end instead "
                     "of refusing it",
     {}, "read a FILE that is a FIFO to its end instead of refusing it", "", None, none},
    {"fsync", '\0', "", "",
     kWindowsBuild ? "wait until each output's data is on the disk before reporting it "
                     "converted: slower, but a power loss then cannot lose its bytes (Windows "
                     "has no way to flush its folder entry)"
                   : "wait until each output is on the disk (its data, then its folder entry) "
                     "before reporting it converted: slower, but a power loss then cannot lose "
                     "it", {},
     "wait until each output is on the disk", "", None, none},
    {"quiet", 'q', "", "", "print only errors and warnings: no progress, no summary", {},
     "print only errors and warnings", "", None, none},
    {"verbose", 'v', "", "",
     "also list the outputs found up to date, and end a run of several files with a total even "
     "when all were", {},
     "also list the outputs found up to date", "", None, none},
    {"recursive", 'r', "", "", "search directories among the FILEs and all folders below them", {},
     "search directories among the FILEs and the folders below them", "", None, none},
    {"jobs", 'j', "N", kJobs,
     "convert up to N files at the same time (default: the number of processors, " +
         std::to_string(defaultJobs()) + " here, or 2 for small files)", {},
     "convert up to N files at the same time", "number of files (1 to 1024)", None, none},
    {"summary", '\0', "STYLE", listed(namesOf<SummaryStyle>(kSummaryStyles)),
     "'text' (the default): the summary lines on standard error; 'json': every file's summary "
     "as one JSON document on standard output", {},
     "the summaries on standard error, or as JSON on standard output", "style", Names,
     namesOf<SummaryStyle>(kSummaryStyles)},
    {"format", '\0', "FORMAT", listed(formatNames()), formatsHelp(), {},
     "fixed-column text, or a table", "format", Names, formatNames()},
    {"help", 'h', "", "", "print this help and exit", {}, "print the help and exit", "", None, none},
    {"version", '\0', "", "", "print the version and the licence, and exit", {},
     "print the version and the licence, and exit", "", None, none},

    {"time", '\0', "COLUMNS", listed(namesOf<formats::TimeColumns>(kTimeColumns)),
     "'iso' (the default): one timestamp column; 'split': six numeric columns "
     "year,month,day,hour,minute,second holding the fields as stored", TableOption::Time,
     "one timestamp column, or six numeric ones", "time columns", Names,
     namesOf<formats::TimeColumns>(kTimeColumns)},
    {"missing", '\0', "TEXT", kMissingText,
     "write TEXT for a sample without value instead of an empty cell (NaN, -9999)",
     TableOption::Missing,
     "write TEXT for a sample without value", "text for a sample without value", None, none},
    {"decimal-comma", '\0', "", "", "write 12,3 instead of 12.3; the CSV delimiter becomes ';'",
     TableOption::DecimalComma, "write 12,3 instead of 12.3", "", None, none},
    {"delimiter", '\0', "C", kDelimiter,
     "separate cells with C ('tab' for a tab) instead of ',' (CSV) or a tab (TSV)",
     TableOption::Delimiter, "separate cells with C", "delimiter (one character)", Names, {"tab"}},
    {"meta", '\0', "", "",
     "begin with the line '# header: ' and the recorder header's eleven values",
     TableOption::Meta, "begin with the recorder header's eleven values", "", None, none},
    {"from", '\0', "DATETIME", kDateTime,
     "keep only records at or after DATETIME (2009-07-03, 2009-07-03T14:05, "
     "2009-07-03T14:05:09); records without a valid timestamp are left out", TableOption::From,
     "keep only records at or after DATETIME", "date and time (2009-07-03T14:05:09)", None, none},
    {"to", '\0', "DATETIME", kDateTime,
     "keep only records at or before DATETIME; a date alone includes its whole day",
     TableOption::To,
     "keep only records at or before DATETIME", "date and time (2009-07-03T14:05:09)", None, none},
    {"newline", '\0', "END", listed(namesOf<formats::LineEnd>(kLineEnds)),
     "'crlf' (the default) ends lines with CR LF, as the text; 'lf' with LF alone, for cut, awk "
     "and the like", TableOption::Newline,
     "end lines with CR LF or LF", "line end", Names, namesOf<formats::LineEnd>(kLineEnds)},
  };
  // clang-format on
}

// The one wording of an option's value refused, the GNU tools' own ("invalid
// --jobs argument 'abc'"), and what the value must be: "invalid --jobs
// argument 'abc'; expected a number from 1 to 1024".
[[noreturn]] void refuse(std::string_view option, const std::string& expected,
                         const std::string& value, const std::string& detail = {}) {
  throw UsageError("invalid " + std::string(option) + " argument " + quotedName(value) + detail +
                   "; expected " + expected);
}

// --- reading ----------------------------------------------------------------

// What the command line holds: the last value of each option given (empty
// for a flag), where on the line it was last given and how it was spelled
// there, the operands, or a request that ends the reading.
struct Reading {
  struct Given {
    std::string value;
    std::size_t position;
    // "-j" or "--jobs", whole however abbreviated: the name a usage error
    // gives the option, as the GNU tools' messages name it as it was given.
    std::string spelling;
  };
  std::map<std::string, Given> options;  // by long name
  std::vector<std::string> operands;
  Request request = Request::Run;

  const Given* given(std::string_view name) const {
    const auto found = options.find(std::string(name));
    return found == options.end() ? nullptr : &found->second;
  }
};

// The code getopt_long returns for an option: its short name, or one past
// every character for an option without.
int codeOf(std::size_t row) {
  const OptionRow& option = optionTable()[row];
  return option.shortName != '\0' ? static_cast<unsigned char>(option.shortName)
                                  : 256 + static_cast<int>(row);
}

// The row of an option by the code getopt_long returned.
std::size_t rowOf(int code) {
  const auto rows = optionTable();
  for (std::size_t row = 0; row < rows.size(); ++row) {
    if (codeOf(row) == code) return row;
  }
  return rows.size();
}

[[noreturn]] void refuseMissingValue(const OptionRow& option, const std::string& typed) {
  throw UsageError("option " + quotedName(typed) + " needs a value: " + option.expects);
}

// The option of the short name, or nullptr.
const OptionRow* shortOption(char name) {
  const auto rows = optionTable();
  const auto row = std::find_if(rows.begin(), rows.end(), [&](const OptionRow& option) {
    return option.shortName != '\0' && option.shortName == name;
  });
  return row == rows.end() ? nullptr : &*row;
}

// The first character of a cluster of short options that is no option of
// ours, or '\0' where there is none before a value.
char firstUnknownShort(const std::string& cluster) {
  for (std::size_t i = 1; i < cluster.size(); ++i) {
    const OptionRow* option = shortOption(cluster[i]);
    if (option == nullptr) return cluster[i];
    if (option->takesValue()) break;
  }
  return '\0';
}

// getopt_long tells that an argument broke a rule, but not in the words
// every message here uses, and glibc and MinGW-w64 tell different faults
// apart: the argument it stopped at (and the short option, where it says
// which) shows which rule, and the message says it in these words.
[[noreturn]] void refuseArgument(const std::string& argument, int shortName) {
  if (!argument.starts_with("--")) {
    // MinGW-w64's getopt_long does not say which character a "-" inside a
    // cluster is ("-q-").
    if (shortName == 0) shortName = static_cast<unsigned char>(firstUnknownShort(argument));
    const std::string typed = std::string("-") + static_cast<char>(shortName);
    // A known short option's one fault is a missing value.
    if (const OptionRow* option = shortOption(static_cast<char>(shortName))) {
      refuseMissingValue(*option, typed);
    }
    throw UsageError("unrecognized option " + quotedName(typed) +
                     (argument == typed ? "" : " in " + quotedName(argument)));
  }
  const std::size_t equals = argument.find('=');
  const std::string typed = argument.substr(0, equals);
  const std::string name = typed.substr(2);
  std::vector<const OptionRow*> candidates;
  for (const OptionRow& option : optionTable()) {
    if (option.name == name) {
      candidates = {&option};
      break;
    }
    if (option.name.starts_with(name)) candidates.push_back(&option);
  }
  // "--=x" abbreviates nothing.
  if (candidates.empty() || name.empty()) {
    throw UsageError("unrecognized option " + quotedName(argument));
  }
  if (candidates.size() > 1) {
    std::string names;
    for (const OptionRow* candidate : candidates) names += " '--" + candidate->name + "'";
    throw UsageError("option " + quotedName(typed) + " is ambiguous; possibilities:" + names);
  }
  const OptionRow& option = *candidates.front();
  if (!option.takesValue()) throw UsageError("option '--" + option.name + "' takes no value");
  refuseMissingValue(option, "--" + option.name);
}

// getopt_long's arguments for the option table: its long options (the
// names point into the table) and its short ones, ":" first so that a
// missing value is told from an unknown option, after "-" (each operand is
// returned in its place) or, as GNU tools do where the environment holds
// POSIXLY_CORRECT, "+" (the first operand ends the options).
struct GetoptTable {
  std::vector<struct option> longOptions;
  std::string shortOptions;

  GetoptTable() {
    shortOptions = std::getenv("POSIXLY_CORRECT") != nullptr ? "+:" : "-:";
    const auto rows = optionTable();
    for (std::size_t row = 0; row < rows.size(); ++row) {
      const OptionRow& o = rows[row];
      const int hasArg = o.takesValue() ? required_argument : no_argument;
      longOptions.push_back({o.name.c_str(), hasArg, nullptr, codeOf(row)});
      if (o.shortName != '\0')
        shortOptions += std::string(1, o.shortName) + (o.takesValue() ? ":" : "");
    }
    longOptions.push_back({nullptr, 0, nullptr, 0});
  }
};

Reading read(const std::vector<std::string>& args) {
  const GetoptTable table;
  std::vector<std::string> strings{"rec2txt"};
  strings.insert(strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& text : strings) argv.push_back(text.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(strings.size());

  Reading reading;
  opterr = 0;  // the messages are ours (refuseArgument)
  optind = 0;  // a new command line: getopt_long starts over
  for (std::size_t position = 0;; ++position) {
    // getopt_long is at the argument it reads next; with "-" first it moves
    // none of them, so this one is the argument a fault is in.
    const int at = std::max(optind, 1);
    const int code = getopt_long(argc, argv.data(), table.shortOptions.c_str(),
                                 table.longOptions.data(), nullptr);
    if (code == -1) break;
    if (code == 1) {
      reading.operands.emplace_back(optarg);
      continue;
    }
    if (code == '?' || code == ':') refuseArgument(strings[at], optopt);
    const std::size_t row = rowOf(code);
    // MinGW-w64's getopt_long takes the "-" or "+" before the short options
    // for an option character of its own ("-q-"): no option of ours.
    if (row == optionTable().size()) refuseArgument(strings[at], code);
    const OptionRow& option = optionTable()[row];
    if (option.name == "help" || option.name == "version") {
      reading.request = option.name == "help" ? Request::Help : Request::Version;
      return reading;
    }
    const std::string spelling =
        strings[at].starts_with("--") ? "--" + option.name : std::string("-") + option.shortName;
    reading.options[option.name] = {option.takesValue() ? optarg : "", position, spelling};
  }
  reading.operands.insert(reading.operands.end(), strings.begin() + optind, strings.end());
  return reading;
}

// --- checking ---------------------------------------------------------------

class Checking {
 public:
  explicit Checking(const Reading& reading) : reading_(reading) {}
  Options checked() const;

 private:
  bool given(std::string_view name) const { return reading_.given(name) != nullptr; }
  std::string value(std::string_view name) const {
    const Reading::Given* given = reading_.given(name);
    return given ? given->value : std::string();
  }
  // The option's value refused in the one wording (refuse()), the option
  // named as the line spelled it.
  [[noreturn]] void refuseValue(std::string_view name, const std::string& expected,
                                const std::string& detail = {}) const {
    const Reading::Given* given = reading_.given(name);
    refuse(given ? given->spelling : "--" + std::string(name), expected, value(name), detail);
  }
  template <typename Value>
  Value chosen(std::string_view name, Names<Value> names, Value unless) const;
  unsigned jobs() const;
  char delimiter() const;
  void checkValuesAlone() const;
  void checkStandardOutputAlone(std::size_t inputs) const;
  void checkOutputs(const Options& options) const;
  void settleTable(Options& options) const;
  void settleLayout(const OutputFormat& format, formats::CsvOptions& layout) const;
  recorder::TimeRange timeRange() const;

  const Reading& reading_;
};

template <typename Value>
Value Checking::chosen(std::string_view name, Names<Value> names, Value unless) const {
  if (!given(name)) return unless;
  const std::string typed = value(name);
  for (const auto& [text, chosen] : names) {
    if (text == typed) return chosen;
  }
  refuseValue(name, optionNamed(name).expects);
}

// The number of jobs -j asks for; a usage error unless it is a number in range.
unsigned Checking::jobs() const {
  const std::string typed = value("jobs");
  unsigned jobs = 0;
  const auto [end, error] = std::from_chars(typed.data(), typed.data() + typed.size(), jobs);
  if (error != std::errc() || end != typed.data() + typed.size() || jobs < 1 || jobs > kMostJobs) {
    refuseValue("jobs", kJobs);
  }
  return jobs;
}

// The delimiter --delimiter names ('\0' for none given); a usage error unless
// it is one character or a tab's name.
char Checking::delimiter() const {
  const std::string typed = value("delimiter");
  if (typed == "\\t" || typed == "tab") return '\t';
  if (typed.size() == 1) return typed[0];
  if (!typed.empty()) refuseValue("delimiter", kDelimiter);
  return '\0';
}

// The values that are wrong whatever else the line holds, each named before
// anything that depends on the rest of the line (the FILEs, the format), as
// the GNU tools name them: "rec2txt --jobs day1.rec" took the file for the
// value, and saying that a FILE is missing would hide it.
void Checking::checkValuesAlone() const {
  if (given("jobs")) jobs();
  chosen<SummaryStyle>("summary", kSummaryStyles, SummaryStyle::Text);
  if (given("format") && formats::outputFormatNamed(value("format")) == nullptr) {
    refuseValue("format", optionNamed("format").expects);
  }
  chosen<formats::TimeColumns>("time", kTimeColumns, formats::TimeColumns::Iso);
  chosen<formats::LineEnd>("newline", kLineEnds, formats::LineEnd::CrLf);
  delimiter();
  for (const auto& [name, end] : {std::pair("from", recorder::PeriodEnd::First),
                                  std::pair("to", recorder::PeriodEnd::Last)}) {
    const std::string text = value(name);
    if (!text.empty() && !recorder::parseDateTime(text, end)) refuseValue(name, kDateTime);
  }
}

// -c, as gzip's: one FILE's text to standard output, which nothing else names.
void Checking::checkStandardOutputAlone(std::size_t inputs) const {
  if (!given("stdout")) return;
  for (const char* other : {"output", "output-dir"}) {
    if (given(other)) {
      throw UsageError("option '--stdout' cannot be used with '--" + std::string(other) + "'");
    }
  }
  if (inputs != 1) {
    throw UsageError("option '--stdout' expects exactly one FILE, not " + std::to_string(inputs));
  }
}

Options Checking::checked() const {
  checkValuesAlone();
  Options options;
  options.inputs = reading_.operands;
  if (options.inputs.empty()) {
    throw UsageError("missing FILE: name the recorder files, or folders holding them, to convert");
  }
  checkStandardOutputAlone(options.inputs.size());
  options.output = given("stdout") ? kStandardOutput : value("output");
  options.outputDir = value("output-dir");
  options.force = given("force");
  options.update = given("update");
  options.fifo = given("fifo");
  options.fsync = given("fsync");
  options.recursive = given("recursive");
  // Of -q and -v the later counts.
  const Reading::Given* quiet = reading_.given("quiet");
  const Reading::Given* verbose = reading_.given("verbose");
  options.quiet = quiet && !(verbose && verbose->position > quiet->position);
  options.verbose = verbose && !options.quiet;
  options.jobs = defaultJobs();
  if (given("jobs")) {
    options.jobs = jobs();
    options.jobsGiven = true;
  }
  options.summary = chosen<SummaryStyle>("summary", kSummaryStyles, SummaryStyle::Text);
  options.format = &formats::outputFormats().front();
  if (given("format")) {
    options.format = formats::outputFormatNamed(value("format"));
    if (options.format == nullptr) refuseValue("format", optionNamed("format").expects);
  }
  checkOutputs(options);
  settleTable(options);
  return options;
}

void Checking::checkOutputs(const Options& options) const {
  const bool standardInput = std::find(options.inputs.begin(), options.inputs.end(),
                                       kStandardInput) != options.inputs.end();
  if (standardInput && options.output.empty()) {
    throw UsageError(
        "FILE '-' is standard input, which has no name to derive the output's from: give "
        "-o PATH, or -c for standard output");
  }
  if (given("output") && given("output-dir")) {
    throw UsageError("option '--output-dir' cannot be used with '--output'");
  }
  if (!options.output.empty() && options.inputs.size() != 1) {
    throw UsageError("option '--output' expects exactly one FILE, not " +
                     std::to_string(options.inputs.size()) + "; use --output-dir for several");
  }
  if (given("output-dir")) {
    // A folder that is missing is made; anything else there is refused at once.
    std::error_code error;
    const fs::file_status status = fs::status(files::pathFromUtf8(options.outputDir), error);
    if (options.outputDir.empty() || (fs::exists(status) && !fs::is_directory(status))) {
      refuseValue("output-dir", kFolder);
    }
  }
  if (options.summary == SummaryStyle::Json && options.output == kStandardOutput) {
    throw UsageError("option '--summary json' cannot be used with '" +
                     std::string(given("stdout") ? "--stdout" : "-o -") +
                     "': standard output is kept for the data");
  }
}

// Refuses the table options the format does not take, then fills
// options.formatRequest from those it does.
void Checking::settleTable(Options& options) const {
  const OutputFormat& format = *options.format;
  for (const OptionRow& option : optionTable()) {
    if (option.table && !format.takes.has(*option.table) && given(option.name)) {
      std::vector<std::string> formats;
      for (const OutputFormat* taking : formatsTaking(*option.table)) {
        formats.push_back("--format " + std::string(taking->name));
      }
      throw UsageError("option '--" + option.name + "' needs " + joined(formats, " or "));
    }
  }
  if (format.takes.none()) return;
  settleLayout(format, options.formatRequest.layout);
  options.formatRequest.range = timeRange();
}

void Checking::settleLayout(const OutputFormat& format, formats::CsvOptions& layout) const {
  layout.time = chosen<formats::TimeColumns>("time", kTimeColumns, formats::TimeColumns::Iso);
  layout.lineEnd = chosen<formats::LineEnd>("newline", kLineEnds, formats::LineEnd::CrLf);
  const bool decimalComma = given("decimal-comma");
  layout.decimalMark = decimalComma ? ',' : '.';
  layout.headerComment = given("meta");
  if (format.delimiter == '\0') return;  // no cells: no delimiter, no text in their place
  layout.delimiter = delimiter();
  if (layout.delimiter == '\0') {
    layout.delimiter = decimalComma ? format.decimalCommaDelimiter : format.delimiter;
  }
  // The delimiter alone first, so that the option at fault is the one named;
  // the formats' defaults are always fine.
  if (!formats::csvOptionsProblem(layout).empty()) {
    refuseValue("delimiter", "a character that cannot occur inside a cell",
                layout.delimiter == layout.decimalMark ? " (the decimal mark)" : "");
  }
  layout.missing = value("missing");
  if (!formats::csvOptionsProblem(layout).empty()) {
    if (layout.missing.size() > formats::kMaxMissingSize) {
      refuseValue("missing",
                  "a text of at most " + std::to_string(formats::kMaxMissingSize) + " characters");
    }
    refuseValue("missing", "a text without the delimiter " +
                               quotedName(std::string(1, layout.delimiter)) + ", '\"', CR or LF");
  }
}

// An option's text, absent when empty: an empty --from or --to sets no bound.
std::optional<std::string_view> unlessEmpty(const std::string& text) {
  // The view points into text, so the string must outlive the result; the members of typed_ do.
  return text.empty() ? std::nullopt : std::optional<std::string_view>(text);
}

// The time range of --from and --to.
recorder::TimeRange Checking::timeRange() const {
  // Each one alone is a date and time (checkValuesAlone).
  const std::string from = value("from");
  const std::string to = value("to");
  const auto range = recorder::parseTimeRange(unlessEmpty(from), unlessEmpty(to), "--from", "--to");
  if (std::holds_alternative<recorder::TimeRangeProblem>(range)) {
    refuseValue("to", "a time at or after --from " + from);  // the one problem left
  }
  return std::get<recorder::TimeRange>(range);
}

}  // namespace

std::span<const OptionRow> optionTable() {
  static const std::vector<OptionRow> table = makeOptionTable();
  return table;
}

const OptionRow& optionNamed(std::string_view name) {
  const auto rows = optionTable();
  return *std::find_if(rows.begin(), rows.end(),
                       [&](const OptionRow& option) { return option.name == name; });
}

std::string groupOf(const OptionRow& option) {
  if (!option.table) return {};
  std::vector<std::string> names;
  for (const OutputFormat* format : formatsTaking(*option.table)) {
    std::string name(format->name);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    names.push_back(name);
  }
  return joined(names, " and ");
}

Arguments readArguments(const std::vector<std::string>& args) {
  const Reading reading = read(args);
  switch (reading.request) {
    case Request::Help: return {Request::Help, {}, helpText()};
    case Request::Version:
      return {Request::Version,
              {},
              std::string("rec2txt ") + kVersion + "\n" + kCopyright +
                  "\n"
                  "License MIT: <https://opensource.org/licenses/MIT>.\n"
                  "This is free software: you are free to change and redistribute it.\n"
                  "There is NO WARRANTY, to the extent permitted by law.\n"};
    case Request::Run: break;
  }
  return {Request::Run, Checking(reading).checked(), {}};
}

std::string tryHelpLine(const std::string& program) {
  return "Try '" + program + " --help' for more information.";
}

}  // namespace rec2txt
