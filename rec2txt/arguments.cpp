#include "rec2txt/arguments.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <system_error>
#include <thread>
#include <tuple>
#include <utility>
#include <variant>

#include "files/path_text.h"
#include "files/quoting.h"
#include "formats/csv_format.h"
#include "recorder/calendar.h"

namespace rec2txt {
namespace {

namespace fs = std::filesystem;
using recorder::quotedName;

// The project's version and copyright line, from CMake.
constexpr const char* kVersion = REC2TXT_VERSION;
constexpr const char* kCopyright = REC2TXT_COPYRIGHT;

// --help fits a terminal of 80 columns (one column is left free, as a line
// that fills the last one makes some terminals wrap it).
constexpr std::size_t kHelpWidth = 79;

constexpr unsigned kMostJobs = 1024;

// The names an option's value may take, and what each stands for.
template <typename Value>
using Names = std::span<const std::pair<std::string_view, Value>>;

constexpr std::pair<std::string_view, Format> kFormats[] = {
    {"text", Format::Text}, {"csv", Format::Csv}, {"tsv", Format::Tsv}};
constexpr std::pair<std::string_view, SummaryStyle> kSummaryStyles[] = {
    {"text", SummaryStyle::Text}, {"json", SummaryStyle::Json}};
constexpr std::pair<std::string_view, recorder::TimeColumns> kTimeColumns[] = {
    {"iso", recorder::TimeColumns::Iso}, {"split", recorder::TimeColumns::Split}};
constexpr std::pair<std::string_view, recorder::LineEnd> kLineEnds[] = {
    {"crlf", recorder::LineEnd::CrLf}, {"lf", recorder::LineEnd::Lf}};

// "'text', 'csv' or 'tsv'"
template <typename Value>
std::string listed(Names<Value> names) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() ? " or " : ", ";
    text += "'" + std::string(names[i].first) + "'";
  }
  return text;
}

// The one wording of an option's value refused: "option '--jobs' expects a
// number from 1 to 1024, not 'abc'".
[[noreturn]] void refuse(std::string_view option, const std::string& expected,
                         const std::string& value, const std::string& detail = {}) {
  throw UsageError("option '" + std::string(option) + "' expects " + expected + ", not " +
                   quotedName(value) + detail);
}

// What a value option expects, for its usage errors.
constexpr const char* kFileName = "a file name, or '-' for standard output";
constexpr const char* kFolder = "a folder";
constexpr const char* kDateTime =
    "a date and time like 2009-07-03, 2009-07-03T14:05 or 2009-07-03T14:05:09";
constexpr const char* kDelimiter = "one character, or 'tab'";
constexpr const char* kMissingText = "the text for a sample without value";
const std::string kJobs = "a number from 1 to " + std::to_string(kMostJobs);

// The options' values as typed, before they are checked together.
struct Typed {
  std::vector<std::string> inputs;
  std::string output;
  std::string outputDir;
  std::string jobs;
  std::string summary;
  std::string format;
  std::string time;
  std::string missing;
  std::string delimiter;
  std::string from;
  std::string to;
  std::string newline;
};

constexpr const char* kTableGroup = "CSV and TSV";

// An option's text, absent when empty: an empty --from or --to sets no bound.
std::optional<std::string_view> unlessEmpty(const std::string& text) {
  return text.empty() ? std::nullopt : std::optional<std::string_view>(text);
}

class CommandLine {
 public:
  CommandLine();
  Arguments read(const std::vector<std::string>& args);

 private:
  CLI::Option* addValue(const std::string& names, std::string& typed, const std::string& typeName,
                        const std::string& expected, const std::string& description);
  template <typename Value>
  CLI::Option* addChoice(const std::string& name, std::string& typed, Names<Value> names,
                         const std::string& typeName, const std::string& description);
  bool given(const char* name) const { return app_.count(name) != 0; }
  template <typename Value>
  Value chosen(const char* name, const std::string& typed, Names<Value> names, Value unless) const;
  Options checked() const;
  void checkOutputs(const Options& options) const;
  void settleCsvOptions(Options& options) const;
  void settleTimeRange(recorder::CsvOptions& csv) const;

  CLI::App app_;
  Typed typed_;
  Options flags_;  // the options that are flags land here as they are
  bool decimalComma_ = false;
  CLI::Option* quiet_ = nullptr;
  CLI::Option* verbose_ = nullptr;
  Expectations expectations_;
};

CLI::Option* CommandLine::addValue(const std::string& names, std::string& typed,
                                   const std::string& typeName, const std::string& expected,
                                   const std::string& description) {
  CLI::Option* option = app_.add_option(names, typed, description)->type_name(typeName);
  expectations_["--" + option->get_lnames().front()] = expected;
  return option;
}

template <typename Value>
CLI::Option* CommandLine::addChoice(const std::string& name, std::string& typed,
                                    Names<Value> names, const std::string& typeName,
                                    const std::string& description) {
  return addValue(name, typed, typeName, listed(names), description);
}

template <typename Value>
Value CommandLine::chosen(const char* name, const std::string& typed, Names<Value> names,
                          Value unless) const {
  if (!given(name)) return unless;
  for (const auto& [text, value] : names) {
    if (text == typed) return value;
  }
  refuse(name, listed(names), typed);
}

CommandLine::CommandLine()
    : app_("Convert recorder files (*.rec) to fixed-column text: one line for the header and "
           "one line per record, each ended by CR LF. With --format csv or tsv, write a table "
           "instead: one header row (timestamp, ch0 ... ch9) and one row per record.",
           "rec2txt") {
  app_.set_help_flag();  // --help is answered by readCommandLine
  app_.add_option("FILE", typed_.inputs, "recorder files, or directories holding them");
  addValue("-o,--output", typed_.output, "PATH", kFileName,
           "write the output to PATH (one FILE only); '-' writes it to standard output, and "
           "nothing else goes there");
  addValue("-d,--output-dir", typed_.outputDir, "DIR", kFolder,
           "write each output into DIR instead of beside its input; DIR and the folders above "
           "it are made where missing");
  app_.add_flag("-f,--force", flags_.force,
                "replace outputs that already exist (regular files only; never a device, FIFO, "
                "socket or directory)");
  app_.add_flag("-u,--update", flags_.update,
                "convert only where the output is missing or older than its input; an output "
                "that is not older is up to date, which is no failure");
  app_.add_flag("--fifo", flags_.fifo,
                "read a FILE that is a FIFO (a pipe, /dev/stdin, <(...)) to its end instead of "
                "refusing it");
  app_.add_flag("--fsync", flags_.fsync,
                "wait until each output is on the disk (its data, then its folder entry) "
                "before reporting it converted: slower, but a power loss then cannot lose it");
  quiet_ = app_.add_flag("-q,--quiet", flags_.quiet,
                         "print only errors and warnings: no progress, no summary");
  verbose_ = app_.add_flag("-v,--verbose", flags_.verbose,
                           "also list the outputs found up to date, and end a run of several "
                           "files with a total even when all were");
  app_.add_flag("-r,--recursive", flags_.recursive,
                "search directories among the FILEs and all folders below them");
  flags_.jobs = std::max(1u, std::thread::hardware_concurrency());
  addValue("-j,--jobs", typed_.jobs, "N", kJobs,
           "convert up to N files at the same time (default: the number of processors, " +
               std::to_string(flags_.jobs) + " here, or 2 for small files)");
  addChoice<SummaryStyle>("--summary", typed_.summary, kSummaryStyles, "STYLE",
                          "'text' (the default): the summary lines on standard error; 'json': "
                          "every file's summary as one JSON document on standard output");
  addChoice<Format>("--format", typed_.format, kFormats, "FORMAT",
                    "'text' (the default, fixed columns), 'csv' or 'tsv'");
  app_.add_flag("-h,--help")->description("print this help and exit");
  app_.add_flag("--version")->description("print the version and the licence, and exit");

  addChoice<recorder::TimeColumns>(
      "--time", typed_.time, kTimeColumns, "COLUMNS",
      "'iso' (the default): one timestamp column; 'split': six numeric columns "
      "year,month,day,hour,minute,second holding the fields as stored")
      ->group(kTableGroup);
  addValue("--missing", typed_.missing, "TEXT", kMissingText,
           "write TEXT for a sample without value instead of an empty cell (NaN, -9999)")
      ->group(kTableGroup);
  app_.add_flag("--decimal-comma", decimalComma_,
                "write 12,3 instead of 12.3; the CSV delimiter becomes ';'")
      ->group(kTableGroup);
  addValue("--delimiter", typed_.delimiter, "C", kDelimiter,
           "separate cells with C ('tab' for a tab) instead of ',' (CSV) or a tab (TSV)")
      ->group(kTableGroup);
  app_.add_flag("--meta", flags_.csv.headerComment,
                "begin with the line '# header: ' and the recorder header's eleven values")
      ->group(kTableGroup);
  addValue("--from", typed_.from, "DATETIME", kDateTime,
           "keep only records at or after DATETIME (2009-07-03, 2009-07-03T14:05, "
           "2009-07-03T14:05:09); records without a valid timestamp are left out")
      ->group(kTableGroup);
  addValue("--to", typed_.to, "DATETIME", kDateTime,
           "keep only records at or before DATETIME; a date alone includes its whole day")
      ->group(kTableGroup);
  addChoice<recorder::LineEnd>("--newline", typed_.newline, kLineEnds, "END",
                               "'crlf' (the default) ends lines with CR LF, as the text; 'lf' "
                               "with LF alone, for cut, awk and the like")
      ->group(kTableGroup);

  app_.footer(
      "Each FILE is written beside itself with the format's extension (.txt, .csv, .tsv) "
      "unless -o or -d says otherwise; '-' is standard input, read to its end, and needs -o. "
      "A directory among the FILEs stands for the recorder files (*.rec in any case) in it, "
      "and with -r in the folders below it; with -d their outputs keep the folders' layout "
      "under DIR. A FILE named .gz, .xz, .bz2 or .zst (day1.rec.gz, also found in "
      "directories) is read through its decompressor, and its output named without the "
      "suffix (day1.txt). An existing output is left alone without --force or --update. An output "
      "appears only when complete: a failure leaves no partial file and an earlier file of "
      "that name untouched.\n"
      "\n"
      "Standard error shows progress when it is a terminal, a summary line for each file "
      "converted (records, samples without value, invalid timestamps) and, for several "
      "files, a total. Outputs found up to date are listed only with -v, and a run that "
      "finds every output up to date prints nothing, so that a scheduled run is silent "
      "when there was nothing to do. -q leaves out all but errors and warnings; "
      "of -q and -v the last one given counts, as of any option given twice. A file that "
      "ends inside a record or inside the header is warned about: such files are often cut "
      "off. Names that hold control characters or bytes that are not UTF-8 are quoted as "
      "for the shell: 'a'$'\\n''b.rec'.\n"
      "\n"
      "CSV and TSV: the timestamp is the recorder's local time as 2009-07-03T14:05:09, empty "
      "when the record's date or time is no real one; a sample without value is an empty "
      "cell. Lines end with CR LF unless --newline lf.\n"
      "\n"
      "Long options may be abbreviated to any beginning no other option shares (--vers).\n"
      "\n"
      "Exit status:\n"
      " 0  if every file was converted or found up to date,\n"
      " 1  if some file failed or was skipped, or standard output or standard error\n"
      "    could not be written,\n"
      " 2  if the command line was wrong.\n"
      "\n"
      "Full documentation: 'man rec2txt', and README.md.gz in the package's documentation "
      "folder (/usr/share/doc/rec2txt in the Debian package).");
  formatHelpTheGnuWay(app_, kHelpWidth);
}

Arguments CommandLine::read(const std::vector<std::string>& args) {
  switch (readCommandLine(app_, args, expectations_)) {
    case Request::Help:
      return {Request::Help, {}, app_.help()};
    case Request::Version:
      return {Request::Version, {},
              std::string("rec2txt ") + kVersion + "\n" + kCopyright +
                  "\n"
                  "License MIT: <https://opensource.org/licenses/MIT>.\n"
                  "This is free software: you are free to change and redistribute it.\n"
                  "There is NO WARRANTY, to the extent permitted by law.\n"};
    case Request::Run:
      break;
  }
  return {Request::Run, checked(), {}};
}

// The number of jobs -j asks for; a usage error unless it is a number in range.
unsigned jobsOf(const std::string& typed) {
  unsigned jobs = 0;
  const auto [end, error] = std::from_chars(typed.data(), typed.data() + typed.size(), jobs);
  if (error != std::errc() || end != typed.data() + typed.size() || jobs < 1 ||
      jobs > kMostJobs) {
    refuse("--jobs", kJobs, typed);
  }
  return jobs;
}

// The later of the two options in the command line's order; first when
// neither is given.
CLI::Option* later(const CLI::App& app, CLI::Option* first, CLI::Option* second) {
  const auto& order = app.parse_order();
  const auto last = std::find_if(order.rbegin(), order.rend(), [&](const CLI::Option* option) {
    return option == first || option == second;
  });
  return last == order.rend() ? first : *last;
}

Options CommandLine::checked() const {
  Options options = flags_;
  options.inputs = typed_.inputs;
  if (options.inputs.empty()) {
    throw UsageError("missing FILE: name the recorder files, or folders holding them, to convert");
  }
  options.output = typed_.output;
  options.outputDir = typed_.outputDir;
  if (given("--jobs")) {
    options.jobs = jobsOf(typed_.jobs);
    options.jobsGiven = true;
  }
  if (options.quiet && options.verbose) {
    (later(app_, quiet_, verbose_) == quiet_ ? options.verbose : options.quiet) = false;
  }
  options.summary = chosen("--summary", typed_.summary, Names<SummaryStyle>(kSummaryStyles),
                           SummaryStyle::Text);
  options.format = chosen("--format", typed_.format, Names<Format>(kFormats), Format::Text);
  checkOutputs(options);
  settleCsvOptions(options);
  return options;
}

void CommandLine::checkOutputs(const Options& options) const {
  const bool standardInput = std::find(options.inputs.begin(), options.inputs.end(),
                                       kStandardInput) != options.inputs.end();
  if (standardInput && options.output.empty()) {
    throw UsageError(
        "FILE '-' is standard input, which has no name to derive the output's from: give "
        "-o PATH, or -o - for standard output");
  }
  if (given("--output") && given("--output-dir")) {
    throw UsageError("option '--output-dir' cannot be used with '--output'");
  }
  if (!options.output.empty() && options.inputs.size() != 1) {
    throw UsageError("option '--output' expects exactly one FILE, not " +
                     std::to_string(options.inputs.size()) + "; use --output-dir for several");
  }
  if (given("--output-dir")) {
    // A folder that is missing is made; anything else there is refused at once.
    std::error_code error;
    const fs::file_status status = fs::status(recorder::pathFromUtf8(options.outputDir), error);
    if (options.outputDir.empty() || (fs::exists(status) && !fs::is_directory(status))) {
      refuse("--output-dir", kFolder, options.outputDir);
    }
  }
  if (options.summary == SummaryStyle::Json && options.output == kStandardOutput) {
    throw UsageError(
        "option '--summary json' cannot be used with '-o -': standard output is kept for the "
        "data");
  }
}

// Checks the options that only CSV and TSV know, and fills options.csv.
void CommandLine::settleCsvOptions(Options& options) const {
  if (options.format == Format::Text) {
    for (const CLI::Option* option : app_.get_options()) {
      if (option->get_group() == kTableGroup && option->count() != 0) {
        throw UsageError("option '--" + option->get_lnames().front() +
                         "' needs --format csv or --format tsv");
      }
    }
    return;
  }
  recorder::CsvOptions& csv = options.csv;
  csv.time = chosen("--time", typed_.time, Names<recorder::TimeColumns>(kTimeColumns),
                    recorder::TimeColumns::Iso);
  csv.lineEnd = chosen("--newline", typed_.newline, Names<recorder::LineEnd>(kLineEnds),
                       recorder::LineEnd::CrLf);
  csv.decimalMark = decimalComma_ ? ',' : '.';
  const std::string& delimiter = typed_.delimiter;
  if (delimiter == "\\t" || delimiter == "tab") {
    csv.delimiter = '\t';
  } else if (delimiter.size() == 1) {
    csv.delimiter = delimiter[0];
  } else if (!delimiter.empty()) {
    refuse("--delimiter", kDelimiter, delimiter);
  } else if (options.format == Format::Tsv) {
    csv.delimiter = '\t';
  } else {
    csv.delimiter = decimalComma_ ? ';' : ',';
  }
  // The delimiter alone first, so that the option at fault is the one named;
  // the formats' defaults are always fine.
  if (!recorder::csvOptionsProblem(csv).empty()) {
    refuse("--delimiter", "a character that cannot occur inside a cell", delimiter,
           csv.delimiter == csv.decimalMark ? " (the decimal mark)" : "");
  }
  csv.missing = typed_.missing;
  if (!recorder::csvOptionsProblem(csv).empty()) {
    if (csv.missing.size() > recorder::kMaxMissingSize) {
      refuse("--missing",
             "a text of at most " + std::to_string(recorder::kMaxMissingSize) + " characters",
             csv.missing);
    }
    refuse("--missing",
           "a text without the delimiter " + quotedName(std::string(1, csv.delimiter)) +
               ", '\"', CR or LF",
           csv.missing);
  }
  settleTimeRange(csv);
}

// The time range of --from and --to into csv.range.
void CommandLine::settleTimeRange(recorder::CsvOptions& csv) const {
  for (const auto& [name, text, end] :
       {std::tuple("--from", std::cref(typed_.from), recorder::PeriodEnd::First),
        std::tuple("--to", std::cref(typed_.to), recorder::PeriodEnd::Last)}) {
    if (!text.get().empty() && !recorder::parseDateTime(text.get(), end)) {
      refuse(name, kDateTime, text.get());
    }
  }
  const auto range = recorder::parseTimeRange(unlessEmpty(typed_.from), unlessEmpty(typed_.to), "--from", "--to");
  if (std::holds_alternative<recorder::TimeRangeProblem>(range)) {
    refuse("--to", "a time at or after --from " + typed_.from, typed_.to);  // the one problem left
  }
  csv.range = std::get<recorder::TimeRange>(range);
}

}  // namespace

Arguments readArguments(const std::vector<std::string>& args) {
  CommandLine commandLine;
  return commandLine.read(args);
}

}  // namespace rec2txt
