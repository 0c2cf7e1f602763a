#include "rec2txt/rec2txt.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "rec2txt/options.h"
#include "rec2txt/plan.h"
#include "rec2txt/report.h"
#include "recorder/calendar.h"
#include "recorder/converter.h"
#include "recorder/csv_format.h"
#include "recorder/file_io.h"

namespace rec2txt {

namespace {

namespace fs = std::filesystem;

constexpr const char* kVersion = "2.0.0.0";

// The CSV and TSV options as typed, before they are checked together.
struct CsvArguments {
  std::string time = "iso";
  std::string delimiter;
  bool decimalComma = false;
  std::string from;
  std::string to;
};

void reportError(const std::string& message) { std::cerr << "rec2txt: error: " << message << '\n'; }

Outcome convertJob(const Job& job, const recorder::RecordFormat& format,
                   const recorder::ProgressFn& progress) {
  if (!job.problem.empty()) {
    // An input with an output to leave alone is skipped; one without (a
    // directory that could not be searched) has failed.
    const auto status = job.output.empty() ? Outcome::Status::Failed : Outcome::Status::Skipped;
    return {status, job.problem, {}};
  }
  try {
    // The input is opened first, so that one that cannot be read is reported
    // as itself, not as an output that cannot be created beside it.
    recorder::RecorderReader reader(job.input);
    if (job.makeFolders) {
      std::error_code error;  // a folder that cannot be made fails the output's creation
      fs::create_directories(job.output.parent_path(), error);
    }
    auto sink = job.output == kStandardOutput ? recorder::OutputFile::standardOutput()
                                              : recorder::OutputFile::replacing(job.output);
    return {Outcome::Status::Converted, {}, recorder::convertFile(reader, sink, format, progress)};
  } catch (const recorder::FileError& error) {
    return {Outcome::Status::Failed, error.what(), {}};
  }
}

// Converts every job on up to `workers` threads; each takes the next job not
// yet started, so a long file does not hold up the others.
void runJobs(const std::vector<Job>& jobs, unsigned workers, const recorder::RecordFormat& format,
             Reporter& reporter) {
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < jobs.size();) {
      reporter.finished(i, convertJob(jobs[i], format, reporter.progressFor(i)));
    }
  };
  const auto threads = std::min<std::size_t>(workers, jobs.size());
  if (threads <= 1) {
    work();
    return;
  }
  std::vector<std::jthread> pool;
  for (std::size_t t = 0; t < threads; ++t) pool.emplace_back(work);
}

int convertAll(const Options& options) {
  const std::vector<Job> jobs = planJobs(options);
  std::unique_ptr<recorder::CsvFormat> csv;
  if (options.format != Format::Text) csv = std::make_unique<recorder::CsvFormat>(options.csv);
  // The text counts samples without value and invalid timestamps only for a summary that shows
  // them.
  const bool countDetails = !options.quiet || options.summary == SummaryStyle::Json;
  const recorder::RecordFormat& format = csv ? *csv : recorder::textFormat(countDetails);
  Reporter reporter(jobs, options.summary, !options.quiet && ::isatty(STDERR_FILENO),
                    !options.quiet);
  runJobs(jobs, options.jobs, format, reporter);
  reporter.finish();
  return reporter.allConverted() ? kAllConverted : kSomeFailed;
}

std::optional<recorder::DateTime> parseLimit(const std::string& text, recorder::PeriodEnd end,
                                             const char* option) {
  if (text.empty()) return std::nullopt;
  auto moment = recorder::parseDateTime(text, end);
  if (!moment) {
    throw CLI::ValidationError(option, "'" + text +
                                           "' is no date and time like 2009-07-03, "
                                           "2009-07-03T14:05 or 2009-07-03T14:05:09");
  }
  return moment;
}

// Checks the options that only CSV and TSV know, and fills options.csv.
void settleCsvOptions(const CLI::App& app, const CsvArguments& typed, Options& options) {
  if (options.format == Format::Text) {
    for (const char* name :
         {"--time", "--missing", "--decimal-comma", "--delimiter", "--meta", "--from", "--to"}) {
      if (app.count(name) != 0) {
        throw CLI::ValidationError(name, "needs --format csv or --format tsv");
      }
    }
    return;
  }
  recorder::CsvOptions& csv = options.csv;
  csv.time = typed.time == "split" ? recorder::TimeColumns::Split : recorder::TimeColumns::Iso;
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
  csv.from = parseLimit(typed.from, recorder::PeriodEnd::First, "--from");
  csv.to = parseLimit(typed.to, recorder::PeriodEnd::Last, "--to");
  if (csv.from && csv.to && recorder::keyOf(*csv.to) < recorder::keyOf(*csv.from)) {
    throw CLI::ValidationError("--to", "is before --from");
  }
}

void checkOptions(const CLI::App& app, const CsvArguments& typed, Options& options) {
  if (!options.output.empty() && options.inputs.size() != 1) {
    throw CLI::ValidationError("--output", "takes exactly one FILE; use --output-dir for several");
  }
  if (options.summary == SummaryStyle::Json && options.output == kStandardOutput) {
    throw CLI::ValidationError("--summary json",
                               "prints to standard output, which '-o -' keeps for the data");
  }
  settleCsvOptions(app, typed, options);
}

}  // namespace

int run(int argc, char** argv) {
  CLI::App app{
      "Converts recorder files (*.rec) to fixed-column text: one line for the header and one\n"
      "line per record, each ended by CR LF. With --format csv or tsv it writes a table with\n"
      "one header row (timestamp, ch0 ... ch9) and one row per record instead.",
      "rec2txt"};
  app.footer(
      "Each FILE is written beside itself with the format's extension (.txt, .csv, .tsv)\n"
      "unless -o or -d says otherwise. A directory among the FILEs stands for the recorder\n"
      "files (*.rec in any case) in it, and with -r in the folders below it; with -d their\n"
      "outputs keep the folders' layout under DIR. An existing output is left alone without\n"
      "--force. An output appears only when complete: a failure leaves no partial file and\n"
      "an earlier file of that name untouched.\n"
      "\n"
      "Standard error shows progress when it is a terminal, one summary line per file\n"
      "(records, samples without value, invalid timestamps) and, for several files, a total;\n"
      "-q leaves out all but errors and warnings. A file that ends inside a record or inside\n"
      "the header is warned about: such files are often cut off.\n"
      "\n"
      "CSV and TSV: the timestamp is the recorder's local time as 2009-07-03T14:05:09, empty\n"
      "when the record's date or time is no real one; a sample without value is an empty\n"
      "cell. Lines end with CR LF.\n"
      "\n"
      "Exit status: 0 all converted, 1 some file failed or was skipped, 2 usage error.");
  Options options;
  CsvArguments typed;
  std::string format = "text";
  std::string summary = "text";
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
      ->check(CLI::Validator(CLI::ExistingDirectory).description(""))
      ->excludes(output);
  app.add_flag("-f,--force", options.force, "Replace outputs that already exist");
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
  app.add_option("--summary", summary,
                 "'text' (the default) on standard error, or 'json': the summaries as one JSON "
                 "document on standard output")
      ->type_name("STYLE")
      ->check(CLI::IsMember({"text", "json"}).description(""));
  app.add_option("--format", format, "'text' (the default, fixed columns), 'csv' or 'tsv'")
      ->type_name("FORMAT")
      ->check(CLI::IsMember({"text", "csv", "tsv"}).description(""));

  const char* kTable = "CSV and TSV";
  app.add_option("--time", typed.time,
                 "'iso' (the default): one timestamp column; 'split': six numeric columns "
                 "year,month,day,hour,minute,second holding the fields as stored")
      ->type_name("COLUMNS")
      ->check(CLI::IsMember({"iso", "split"}).description(""))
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
  app.set_version_flag("--version", kVersion, "Print the version and exit");

  try {
    app.parse(argc, argv);
    options.format = format == "csv" ? Format::Csv : format == "tsv" ? Format::Tsv : Format::Text;
    options.summary = summary == "json" ? SummaryStyle::Json : SummaryStyle::Text;
    checkOptions(app, typed, options);
  } catch (const CLI::Success& success) {
    return app.exit(success);  // --help and --version, on standard output
  } catch (const CLI::ParseError& error) {
    reportError(error.what());
    std::cerr << "Run 'rec2txt --help' for the options.\n";
    return kUsageError;
  }
  return convertAll(options);
}

}  // namespace rec2txt
