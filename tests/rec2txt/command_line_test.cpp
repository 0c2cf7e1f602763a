// rec2txt's command line read as the GNU tools read theirs: repeated options,
// abbreviations of long options, values in every spelling, each usage error's
// wording, and --help.
#include <algorithm>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "rec2txt/option_table.h"
#include "tests/rec2txt/rec2txt_fixture.h"
#include "tests/support/reference_converter.h"

namespace {

using namespace rec2txt_testing;
using testing_support::listDir;
using testing_support::ProcessResult;
using testing_support::readFile;
using testing_support::referenceConvert;
namespace fs = std::filesystem;

class CommandLineTest : public Rec2txtTest {
 protected:
  void SetUp() override {
    makeInput("a.rec", 1);
    makeInput("b.rec", 2);
  }
  // The files of the scratch folder besides the two inputs.
  std::vector<std::string> written() {
    std::vector<std::string> names = listDir(dir.path());
    std::erase_if(names,
                  [](const std::string& name) { return name == "a.rec" || name == "b.rec"; });
    return names;
  }
};

// Every usage error: exit status 2, nothing on standard output, nothing
// written, and on standard error one line in the program's words that names
// the option, then where to read more.
TEST_F(CommandLineTest, UsageErrorsNameTheOptionAndWhatItExpects) {
  fs::create_directory(dir / "out");
  const struct {
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {{}, "missing FILE: name the recorder files, or folders holding them, to convert"},
      {{"-q"}, "missing FILE: name the recorder files, or folders holding them, to convert"},
      // Options that do not exist.
      {{"--no-such-option", "a.rec"}, "unrecognized option '--no-such-option'"},
      {{"-x", "a.rec"}, "unrecognized option '-x'"},
      {{"-qx", "a.rec"}, "unrecognized option '-x' in '-qx'"},
      {{"--bad\nname", "a.rec"}, "unrecognized option '--bad'$'\\n''name'"},
      {{"--=x", "a.rec"}, "unrecognized option '--=x'"},
      {{"--bogus=3", "a.rec"}, "unrecognized option '--bogus=3'"},
      {{"---x", "a.rec"}, "unrecognized option '---x'"},
      // Abbreviations that more than one long option begins with.
      {{"--fo", "a.rec"}, "option '--fo' is ambiguous; possibilities: '--force' '--format'"},
      {{"--out", "x.txt", "a.rec"},
       "option '--out' is ambiguous; possibilities: '--output' '--output-dir'"},
      {{"--ver", "a.rec"}, "option '--ver' is ambiguous; possibilities: '--verbose' '--version'"},
      {{"--t=iso", "a.rec"}, "option '--t' is ambiguous; possibilities: '--time' '--to'"},
      // A value missing, or given to an option that takes none.
      {{"a.rec", "-j"}, "option '-j' needs a value: a number from 1 to 1024"},
      {{"a.rec", "--jobs"}, "option '--jobs' needs a value: a number from 1 to 1024"},
      {{"a.rec", "--form"}, "option '--format' needs a value: 'text', 'csv' or 'tsv'"},
      {{"a.rec", "-o"}, "option '-o' needs a value: a file name, or '-' for standard output"},
      {{"a.rec", "-qd"}, "option '-d' needs a value: a folder"},
      {{"--force=yes", "a.rec"}, "option '--force' takes no value"},
      {{"--vers=2", "a.rec"}, "option '--version' takes no value"},
      // Values out of their range or set.
      {{"-j", "abc", "a.rec"}, "invalid -j argument 'abc'; expected a number from 1 to 1024"},
      {{"-j0", "a.rec"}, "invalid -j argument '0'; expected a number from 1 to 1024"},
      {{"--jobs=1025", "a.rec"},
       "invalid --jobs argument '1025'; expected a number from 1 to 1024"},
      {{"-j", "-3", "a.rec"}, "invalid -j argument '-3'; expected a number from 1 to 1024"},
      {{"--format", "xml", "a.rec"},
       "invalid --format argument 'xml'; expected 'text', 'csv' or 'tsv'"},
      {{"--summary", "yaml", "a.rec"},
       "invalid --summary argument 'yaml'; expected 'text' or 'json'"},
      {{"--format", "csv", "--time", "local", "a.rec"},
       "invalid --time argument 'local'; expected 'iso' or 'split'"},
      {{"--format", "csv", "--newline", "cr", "a.rec"},
       "invalid --newline argument 'cr'; expected 'crlf' or 'lf'"},
      {{"-d", "a.rec", "b.rec"}, "invalid -d argument 'a.rec'; expected a folder"},
      {{"-d", "", "a.rec"}, "invalid -d argument ''; expected a folder"},
      // A file taken for the value of the option before it: the value is named, not the
      // FILE found missing, whatever else the value would need.
      {{"--jobs", "a.rec"}, "invalid --jobs argument 'a.rec'; expected a number from 1 to 1024"},
      {{"-qj", "a.rec"}, "invalid -j argument 'a.rec'; expected a number from 1 to 1024"},
      {{"--format", "a.rec"}, "invalid --format argument 'a.rec'; expected 'text', 'csv' or 'tsv'"},
      {{"--summary", "a.rec"}, "invalid --summary argument 'a.rec'; expected 'text' or 'json'"},
      {{"--newline", "a.rec"}, "invalid --newline argument 'a.rec'; expected 'crlf' or 'lf'"},
      {{"--time", "a.rec", "--format", "csv"},
       "invalid --time argument 'a.rec'; expected 'iso' or 'split'"},
      {{"--from", "a.rec"},
       "invalid --from argument 'a.rec'; expected a date and time like 2009-07-03, "
       "2009-07-03T14:05 or 2009-07-03T14:05:09"},
      // Options that do not go together.
      {{"-o", "x.txt", "a.rec", "b.rec"},
       "option '--output' expects exactly one FILE, not 2; use --output-dir for several"},
      {{"-o", "x.txt", "-d", "out", "a.rec"},
       "option '--output-dir' cannot be used with '--output'"},
      {{"--summary", "json", "-o", "-", "a.rec"},
       "option '--summary json' cannot be used with '-o -': standard output is kept for the "
       "data"},
      {{"-"},
       "FILE '-' is standard input, which has no name to derive the output's from: give "
       "-o PATH, or -c for standard output"},
      {{"-c", "a.rec", "b.rec"}, "option '--stdout' expects exactly one FILE, not 2"},
      {{"-c", "-d", "out", "a.rec"}, "option '--stdout' cannot be used with '--output-dir'"},
      // The CSV and TSV options.
      {{"--time", "split", "a.rec"}, "option '--time' needs --format csv or --format tsv"},
      {{"--meta", "a.rec"}, "option '--meta' needs --format csv or --format tsv"},
      {{"--format", "text", "--from", "2009-07-03", "a.rec"},
       "option '--from' needs --format csv or --format tsv"},
      // The fixed-column text keeps CR LF, as its readers expect.
      {{"--newline", "lf", "a.rec"}, "option '--newline' needs --format csv or --format tsv"},
      {{"--format", "csv", "--delimiter", "::", "a.rec"},
       "invalid --delimiter argument '::'; expected one character, or 'tab'"},
      {{"--format", "csv", "--delimiter", ".", "a.rec"},
       "invalid --delimiter argument '.' (the decimal mark); expected a character that cannot "
       "occur inside a cell"},
      {{"--format", "csv", "--delimiter", "3", "a.rec"},
       "invalid --delimiter argument '3'; expected a character that cannot occur inside a cell"},
      {{"--format", "csv", "--decimal-comma", "--delimiter", ",", "a.rec"},
       "invalid --delimiter argument ',' (the decimal mark); expected a character that cannot "
       "occur inside a cell"},
      {{"--format", "csv", "--missing", "n,a", "a.rec"},
       "invalid --missing argument 'n,a'; expected a text without the delimiter ',', '\"', CR or "
       "LF"},
      {{"--format", "tsv", "--missing", "a\tb", "a.rec"},
       "invalid --missing argument 'a'$'\\t''b'; expected a text without the delimiter $'\\t', "
       "'\"', CR or LF"},
      {{"--format", "csv", "--missing", std::string(65, 'x'), "a.rec"},
       "invalid --missing argument '" + std::string(65, 'x') +
           "'; expected a text of at most 64 characters"},
      {{"--format", "csv", "--from", "3 July 2009", "a.rec"},
       "invalid --from argument '3 July 2009'; expected a date and time like 2009-07-03, "
       "2009-07-03T14:05 or 2009-07-03T14:05:09"},
      {{"--format", "csv", "--to", "2009-02-29", "a.rec"},
       "invalid --to argument '2009-02-29'; expected a date and time like 2009-07-03, "
       "2009-07-03T14:05 or 2009-07-03T14:05:09"},
      {{"--format", "csv", "--from", "2009-07-04", "--to", "2009-07-03", "a.rec"},
       "invalid --to argument '2009-07-03'; expected a time at or after --from 2009-07-04"},
      // A usage error later on the line than --help is never reached; one before it is.
      {{"--bogus", "--help"}, "unrecognized option '--bogus'"},
  };
  for (const auto& c : cases) {
    const ProcessResult result = rec2txt(c.args);
    EXPECT_EQ(result.exitStatus, kUsageError) << testing::PrintToString(c.args);
    EXPECT_EQ(result.err,
              "rec2txt: error: " + c.says + "\nTry 'rec2txt --help' for more information.\n")
        << testing::PrintToString(c.args);
    EXPECT_EQ(result.out, "");
  }
  EXPECT_EQ(written(), std::vector<std::string>{"out"});
}

// What a command line does, however it spells its options: the files it
// writes (and what it prints on standard error, where that tells).
TEST_F(CommandLineTest, RepeatedOptionsAbbreviationsAndValueSpellings) {
  const std::string a = referenceConvert(recorderBytes(1));
  const std::string b = referenceConvert(recorderBytes(2));
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> files;  // written besides the inputs
    const char* err;                 // what standard error says; nullptr: not checked
  } cases[] = {
      // The last of a repeated option counts, so an alias's options can be overridden.
      {{"--format", "csv", "--format", "tsv", "a.rec"}, {"a.tsv"}, nullptr},
      {{"-o", "x.txt", "-o", "y.txt", "a.rec"}, {"y.txt"}, nullptr},
      {{"-q", "-q", "-f", "--force", "a.rec"}, {"a.txt"}, ""},
      {{"-j", "0", "-j", "2", "a.rec"}, {"a.txt"}, nullptr},
      {{"--summary", "json", "--summary", "text", "-q", "a.rec"}, {"a.txt"}, ""},
      // -q and -v: the later counts.
      {{"-v", "-q", "a.rec"}, {"a.txt"}, ""},
      {{"-q", "-v", "a.rec"}, {"a.txt"}, "a.rec -> a.txt: 3 records"},
      {{"-qv", "a.rec"}, {"a.txt"}, "a.rec -> a.txt: 3 records"},
      // Abbreviations no other long option begins with; a whole name wins over longer ones.
      {{"--form=csv", "--q", "a.rec"}, {"a.csv"}, ""},
      {{"--output", "x.txt", "a.rec"}, {"x.txt"}, nullptr},
      {{"--output-d", "out", "a.rec"}, {"out"}, nullptr},
      {{"--format", "csv", "--to", "2009-07-03", "a.rec"}, {"a.csv"}, nullptr},
      {{"--format", "csv", "--dec", "--delim=tab", "a.rec"}, {"a.csv"}, nullptr},
      // Values: glued, after '=', or the next argument whatever it looks like.
      {{"-qo", "-x.txt", "a.rec"}, {"-x.txt"}, ""},
      {{"--output=--y.txt", "a.rec"}, {"--y.txt"}, nullptr},
      {{"-qj2", "a.rec", "b.rec"}, {"a.txt", "b.txt"}, ""},
      {{"-oz.txt", "a.rec"}, {"z.txt"}, nullptr},
      // Options after the FILEs, and operands after "--" that look like options.
      {{"a.rec", "-q"}, {"a.txt"}, ""},
      {{"-q", "--", "-o", "a.rec"},
       {"a.txt"},
       "rec2txt: error: cannot open '-o': No such file or directory"},
  };
  for (const auto& c : cases) {
    const ProcessResult result = rec2txt(c.args);
    EXPECT_EQ(result.out, "") << testing::PrintToString(c.args);
    if (c.err != nullptr) {
      EXPECT_EQ(
          std::regex_replace(result.err, std::regex(", [0-9]+ samples.*timestamps?\n|\n"), ""),
          c.err)
          << testing::PrintToString(c.args);
    }
    std::vector<std::string> files = c.files;
    std::sort(files.begin(), files.end());
    EXPECT_EQ(written(), files) << testing::PrintToString(c.args) << result.err;
    for (const std::string& name : c.files) {
      if (name.ends_with(".txt")) {
        EXPECT_EQ(readFile(dir / name), name == "b.txt" ? b : a) << name;
      }
    }
    for (const std::string& name : written()) fs::remove_all(dir / name);
  }
}

TEST_F(CommandLineTest, HelpAndVersionAnswerWhereverTheyStand) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"},
                                               {"-h"},
                                               {"--he"},
                                               {"-qh", "--bogus"},
                                               {"a.rec", "--help", "-j", "abc"}}) {
    const ProcessResult help = rec2txt(args);
    EXPECT_EQ(help.exitStatus, kAllConverted) << testing::PrintToString(args);
    EXPECT_EQ(help.out.rfind("Usage: rec2txt [OPTION]... FILE...\n", 0), 0u) << help.out;
    EXPECT_EQ(help.err, "");
  }
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--version"}, {"--vers", "-j", "abc"}}) {
    const ProcessResult version = rec2txt(args);
    EXPECT_EQ(version.exitStatus, kAllConverted) << testing::PrintToString(args);
    EXPECT_EQ(version.out,
              "rec2txt 2.0.0.0\n"
              "Copyright (c) 2026 The recconvert developers\n"
              "License MIT: <https://opensource.org/licenses/MIT>.\n"
              "This is free software: you are free to change and redistribute it.\n"
              "There is NO WARRANTY, to the extent permitted by law.\n");
  }
  EXPECT_EQ(written(), std::vector<std::string>{}) << "nothing is converted";
}

// --help in the GNU layout: usage first, the options in aligned columns within
// 80 columns, the exit status and where the manual is; every option it lists
// is one the program takes, under that name.
TEST_F(CommandLineTest, HelpIsLaidOutAsTheGnuToolsLayTheirsOut) {
  const std::string help = rec2txt({"--help"}).out;
  std::istringstream lines(help);
  std::vector<std::string> names;
  std::size_t descriptionColumn = 0;
  bool blankBefore = false;
  for (std::string line; std::getline(lines, line);) {
    EXPECT_LE(line.size(), 79u) << line;
    EXPECT_FALSE(blankBefore && line.empty()) << "two blank lines in a row";
    blankBefore = line.empty();
    std::smatch option;
    if (!std::regex_match(line, option,
                          std::regex("  (-[a-z], |    )(--[a-z-]+)(=[A-Z]+)?( +)([a-z'].*)"))) {
      continue;
    }
    names.push_back(option[2]);
    const std::size_t column = static_cast<std::size_t>(option.position(5));
    if (descriptionColumn == 0) descriptionColumn = column;
    EXPECT_EQ(column, descriptionColumn) << "descriptions line up: " << line;
  }
  for (const char* expected :
       {"--output",  "--output-dir", "--force",   "--update",        "--fsync",     "--quiet",
        "--verbose", "--recursive",  "--jobs",    "--summary",       "--format",    "--help",
        "--version", "--time",       "--missing", "--decimal-comma", "--delimiter", "--meta",
        "--from",    "--to",         "--newline"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end()) << expected;
  }
  for (const char* shown :
       {"\n  -o, --output=PATH ", "\n  -h, --help ", "\nCSV and TSV:\n",
        "\nExit status:\n 0  if every file was converted or found up to date,\n",
        "\n 2  if the command line was wrong.\n"}) {
    EXPECT_NE(help.find(shown), std::string::npos) << shown;
  }
  // Where the rest is told; on Windows (Rec2txtWindowsTest) README.txt, and no --fifo.
  if (!rec2txt::kWindowsBuild) {
    for (const char* shown : {"\n      --fifo ", "'man rec2txt'", "/usr/share/doc/rec2txt"}) {
      EXPECT_NE(help.find(shown), std::string::npos) << shown;
    }
  }
  // Each name listed is the option itself: taken whole, and with its value where it has one.
  for (const std::string& name : names) {
    if (name == "--help" || name == "--version") continue;
    const bool takesValue = help.find("  " + name + "=") != std::string::npos ||
                            help.find(", " + name + "=") != std::string::npos;
    const ProcessResult bare = rec2txt({name});
    EXPECT_EQ(bare.err.find("unrecognized"), std::string::npos) << name << ": " << bare.err;
    EXPECT_EQ(bare.err.find("needs a value") != std::string::npos, takesValue)
        << name << ": " << bare.err;
  }
}

}  // namespace
