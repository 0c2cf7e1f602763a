#include "rec2txt/rec2txt.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <variant>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "files/file_facts.h"
#include "files/file_io.h"
#include "files/path_text.h"
#include "files/process_limits.h"
#include "files/standard_streams.h"
#include "formats/csv_format.h"
#include "rec2txt/options.h"
#include "rec2txt/run_jobs.h"
#include "recorder/calendar.h"

namespace rec2txt {

namespace {

// The project's version, from CMake.
constexpr const char* kVersion = REC2TXT_VERSION;

// --help fits a terminal of 80 columns (one column is left free, as a line
// that fills the last one makes some terminals wrap it).
constexpr std::size_t kHelpWidth = 79;
// Where option descriptions begin in --help.
constexpr std::size_t kHelpColumn = 26;

// text with its lines broken between words to at most width characters;
// line breaks already in text are kept.
std::string wrapped(const std::string& text, std::size_t width) {
  std::string out;
  std::size_t lineStart = 0;  // in out
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t wordEnd = std::min(text.find_first_of(" \n", at), text.size());
    const std::string word = text.substr(at, wordEnd - at);
    const bool lineEmpty = out.size() == lineStart;
    if (!lineEmpty && out.size() - lineStart + 1 + word.size() > width) {
      out += '\n';
      lineStart = out.size();
    } else if (!lineEmpty) {
      out += ' ';
    }
    out += word;
    if (wordEnd < text.size() && text[wordEnd] == '\n') {
      out += '\n';
      lineStart = out.size();
    }
    at = wordEnd + 1;
  }
  return out;
}

// Wraps every option's description to the room --help leaves it.
void fitHelpTo(CLI::App& app, std::size_t width) {
  app.get_formatter()->column_width(kHelpColumn);
  for (CLI::Option* option : app.get_options()) {
    option->description(wrapped(option->get_description(), width - kHelpColumn));
  }
}

// The CSV and TSV options as typed, before they are checked together.
struct CsvArguments {
  std::string delimiter;
  bool decimalComma = false;
  std::string from;
  std::string to;
};

void reportError(const std::string& message) {
  recorder::writeStandard(recorder::StandardStream::Error, "rec2txt: error: " + message + "\n");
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
  const recorder::StandardStreamFailures failures = recorder::takeStandardStreamFailures();
  const std::error_code output = failures.output ? failures.output : outputFailure;
  if (output) {
    reportError(
        recorder::FileError(recorder::FileError::Operation::Write, "standard output", output)
            .what());
  }
  // Saying so may fail in turn, as standard error.
  const bool failed = output || failures.error || recorder::takeStandardStreamFailures().error;
  return failed && status == kAllConverted ? kSomeFailed : status;
}

// Makes option take one of the names and store its value. A name not listed
// is refused with the list, as CLI::IsMember words it; so is the value's own
// number, which CLI::CheckedTransformer alone would take.
template <typename Value>
CLI::Option* choiceOf(CLI::Option* option,
                      const std::vector<std::pair<std::string, Value>>& names) {
  std::vector<std::string> listed;
  for (const auto& entry : names) listed.push_back(entry.first);
  // Transforms run in the reverse of the order they are added: the check first.
  return option->transform(CLI::CheckedTransformer(names).description(""))
      ->transform(CLI::IsMember(listed).description(""));
}

// CLI::ExistingDirectory, in its words, on the path as the file layer makes
// it from the argument's text (CLI11's own would read the text in Windows'
// ANSI code page).
CLI::Validator existingDirectory() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        const auto facts = recorder::factsOf(recorder::pathFromUtf8(text));
        if (!facts) return "Directory does not exist: " + text;
        if (facts->type != std::filesystem::file_type::directory) {
          return "Directory is actually a file: " + text;
        }
        return {};
      },
      "");
}

// --help and --version: what CLI11 prints, written as any other output, so
// that a failure to write it is seen.
int printRequested(const CLI::App& app, const CLI::Success& success) {
  std::ostringstream out;
  std::ostringstream err;
  const int status = app.exit(success, out, err);
  recorder::writeStandard(recorder::StandardStream::Output, out.str());
  recorder::writeStandard(recorder::StandardStream::Error, err.str());
  return status;
}

// An option's text, absent when not given.
std::optional<std::string_view> given(const std::string& text) {
  return text.empty() ? std::nullopt : std::optional<std::string_view>(text);
}

// Checks the options that only CSV and TSV know, and fills options.csv.
void settleCsvOptions(const CLI::App& app, const CsvArguments& typed, Options& options) {
  if (options.format == Format::Text) {
    for (const char* name :
         {"--time", "--missing", "--decimal-comma", "--delimiter", "--meta", "--from", "--to",
          "--newline"}) {
      if (app.count(name) != 0) {
        throw CLI::ValidationError(name, "needs --format csv or --format tsv");
      }
    }
    return;
  }
  recorder::CsvOptions& csv = options.csv;
  csv.decimalMark = typed.decimalComma ? ',' : '.';
  if (!typed.delimiter.empty()) {
    if (typed.delimiter == "\\t" || typed.delimiter == "tab") {
      csv.delimiter = '\t';
    } else if (typed.delimiter.size() == 1) {
      csv.delimiter = typed.delimiter[0];
    } else {
      throw CLI::ValidationError("--delimiter", "takes one character, or 'tab'");
    }
  } else if (options.format == Format::Tsv) {
    csv.delimiter = '\t';
  } else {
    csv.delimiter = typed.decimalComma ? ';' : ',';
  }
  if (const std::string problem = recorder::csvOptionsProblem(csv); !problem.empty()) {
    throw CLI::ValidationError(problem);
  }
  auto range = recorder::parseTimeRange(given(typed.from), given(typed.to), "--from", "--to");
  if (const auto* problem = std::get_if<recorder::TimeRangeProblem>(&range)) {
    throw CLI::ValidationError(problem->end, problem->problem);
  }
  csv.range = std::get<recorder::TimeRange>(range);
}

void checkOptions(const CLI::App& app, const CsvArguments& typed, Options& options) {
  const bool standardInput = std::find(options.inputs.begin(), options.inputs.end(),
                                       kStandardInput) != options.inputs.end();
  if (standardInput && options.output.empty()) {
    throw CLI::ValidationError("FILE '-'",
                               "standard input has no name to derive the output's from: give "
                               "-o PATH, or -o - for standard output");
  }
  if (!options.output.empty() && options.inputs.size() != 1) {
    throw CLI::ValidationError("--output", "takes exactly one FILE; use --output-dir for several");
  }
  if (options.summary == SummaryStyle::Json && options.output == kStandardOutput) {
    throw CLI::ValidationError("--summary json",
                               "prints to standard output, which '-o -' keeps for the data");
  }
  settleCsvOptions(app, typed, options);
}

// The command line parsed and carried out.
int runCommandLine(int argc, char** argv) {
  CLI::App app{wrapped("Converts recorder files (*.rec) to fixed-column text: one line for the "
                       "header and one line per record, each ended by CR LF. With --format csv "
                       "or tsv it writes a table with one header row (timestamp, ch0 ... ch9) "
                       "and one row per record instead.",
                       kHelpWidth),
               "rec2txt"};
  app.footer(wrapped(
      "Each FILE is written beside itself with the format's extension (.txt, .csv, .tsv) "
      "unless -o or -d says otherwise; '-' is standard input, read to its end, and needs -o. "
      "A directory among the FILEs stands for the recorder files (*.rec in any case) in it, "
      "and with -r in the folders below it; with -d their outputs keep the folders' layout "
      "under DIR. An existing output is left alone without --force or --update. An output "
      "appears only when complete: a failure leaves no partial file and an earlier file of "
      "that name untouched.\n"
      "\n"
      "Standard error shows progress when it is a terminal, one summary line per file "
      "(records, samples without value, invalid timestamps) and, for several files, a total; "
      "-q leaves out all but errors and warnings. A file that ends inside a record or inside "
      "the header is warned about: such files are often cut off. Names that hold control "
      "characters or bytes that are not UTF-8 are quoted as for the shell: 'a'$'\\n''b.rec'.\n"
      "\n"
      "CSV and TSV: the timestamp is the recorder's local time as 2009-07-03T14:05:09, empty "
      "when the record's date or time is no real one; a sample without value is an empty "
      "cell. Lines end with CR LF unless --newline lf.\n"
      "\n"
      "Exit status: 0 all converted or up to date, 1 some file failed or was skipped, or "
      "standard output or error could not be written, 2 usage error.",
      kHelpWidth));
  Options options;
  CsvArguments typed;
  app.add_option("FILE", options.inputs, "Recorder files, or directories holding them")
      ->required()
      ->type_name("");
  auto* output = app.add_option("-o,--output", options.output,
                                "Write the output to PATH (one FILE only); '-' writes it to "
                                "standard output and nothing else goes there")
                     ->type_name("PATH");
  app.add_option("-d,--output-dir", options.outputDir,
                 "Write each output into DIR instead of beside its input")
      ->type_name("DIR")
      ->check(existingDirectory())
      ->excludes(output);
  app.add_flag("-f,--force", options.force, "Replace outputs that already exist");
  app.add_flag("-u,--update", options.update,
               "Convert only where the output is missing or older than its input; an output "
               "that is not older is up to date, which is no failure");
  app.add_flag("--fifo", options.fifo,
               "Read a FILE that is a FIFO (a pipe, /dev/stdin, <(...)) to its end instead of "
               "refusing it");
  app.add_flag("--fsync", options.fsync,
               "Wait until each output is on the disk (its data, then its folder entry) "
               "before reporting it converted: slower, but a power loss then cannot lose it");
  app.add_flag("-q,--quiet", options.quiet,
               "Show no progress and no summary on standard error, only errors and warnings");
  app.add_flag("-r,--recursive", options.recursive,
               "Search directories among the FILEs and all folders below them");
  options.jobs = std::max(1u, std::thread::hardware_concurrency());
  app.add_option("-j,--jobs", options.jobs,
                 "Convert up to N files at the same time (default: the number of processors, " +
                     std::to_string(options.jobs) + " here)")
      ->type_name("N")
      ->check(CLI::Range(1u, 1024u).description(""));
  choiceOf<SummaryStyle>(
      app.add_option("--summary", options.summary,
                     "'text' (the default) on standard error, or 'json': the summaries as one "
                     "JSON document on standard output"),
      {{"text", SummaryStyle::Text}, {"json", SummaryStyle::Json}})
      ->type_name("STYLE");
  choiceOf<Format>(app.add_option("--format", options.format,
                                  "'text' (the default, fixed columns), 'csv' or 'tsv'"),
                   {{"text", Format::Text}, {"csv", Format::Csv}, {"tsv", Format::Tsv}})
      ->type_name("FORMAT");

  const char* kTable = "CSV and TSV";
  choiceOf<recorder::TimeColumns>(
      app.add_option("--time", options.csv.time,
                     "'iso' (the default): one timestamp column; 'split': six numeric columns "
                     "year,month,day,hour,minute,second holding the fields as stored"),
      {{"iso", recorder::TimeColumns::Iso}, {"split", recorder::TimeColumns::Split}})
      ->type_name("COLUMNS")
      ->group(kTable);
  app.add_option("--missing", options.csv.missing,
                 "Write TEXT for a sample without value instead of an empty cell (NaN, -9999)")
      ->type_name("TEXT")
      ->group(kTable);
  app.add_flag("--decimal-comma", typed.decimalComma,
               "Write 12,3 instead of 12.3; the CSV delimiter becomes ';'")
      ->group(kTable);
  app.add_option("--delimiter", typed.delimiter,
                 "Separate cells with C ('tab' for a tab) instead of ',' (CSV) or a tab (TSV)")
      ->type_name("C")
      ->group(kTable);
  app.add_flag("--meta", options.csv.headerComment,
               "Begin with the line '# header: ' and the recorder header's eleven values")
      ->group(kTable);
  app.add_option("--from", typed.from,
                 "Keep only records at or after DATETIME (2009-07-03, 2009-07-03T14:05, "
                 "2009-07-03T14:05:09); records without a valid timestamp are left out")
      ->type_name("DATETIME")
      ->group(kTable);
  app.add_option("--to", typed.to,
                 "Keep only records at or before DATETIME; a date alone includes its whole day")
      ->type_name("DATETIME")
      ->group(kTable);
  choiceOf<recorder::LineEnd>(
      app.add_option("--newline", options.csv.lineEnd,
                     "'crlf' (the default) ends lines with CR LF, as the text; 'lf' with LF "
                     "alone, for cut, awk and the like"),
      {{"crlf", recorder::LineEnd::CrLf}, {"lf", recorder::LineEnd::Lf}})
      ->type_name("END")
      ->group(kTable);
  app.set_version_flag("--version", std::string("rec2txt ") + kVersion,
                       "Print the version and exit");
  fitHelpTo(app, kHelpWidth);

  try {
    app.parse(argc, argv);
    checkOptions(app, typed, options);
  } catch (const CLI::Success& success) {
    return printRequested(app, success);
  } catch (const CLI::ParseError& error) {
    reportError(std::string(error.what()) + "\nRun 'rec2txt --help' for the options.");
    return kUsageError;
  }
  options.jobs = jobsWithin(recorder::raiseOpenFileLimit(), options.jobs);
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
    recorder::guardStandardStreams();
  } catch (const recorder::FileError& error) {
    reportError(error.what());  // where standard error is open
    return kSomeFailed;
  }
  return withStreamFailures(runCommandLine(argc, argv));
}

int closeStandardOutput(int status) {
  return withStreamFailures(status, recorder::closeStandardOutput());
}

}  // namespace rec2txt
