// --help in the GNU layout, from the option table: "Usage:" and what the
// program does, the options in aligned columns ("  -o, --output=PATH   write
// ...", "      --fifo   ..."), the general ones first and each group of table
// options under its heading, then the notes. Descriptions and notes are
// wrapped between words; a note whose lines begin with a space (a table)
// keeps its line breaks.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "formats/format_table.h"
#include "rec2txt/arguments.h"
#include "rec2txt/option_table.h"

namespace rec2txt {
namespace {

// --help fits a terminal of 80 columns (one column is left free, as a line
// that fills the last one makes some terminals wrap it).
constexpr std::size_t kHelpWidth = 79;
// Names longer than this have their description begin on the next line.
constexpr std::size_t kMostNameColumn = 30;

constexpr std::string_view kDescription =
    "Convert recorder files (*.rec) to fixed-column text: one line for the header and one line "
    "per record, each ended by CR LF. With --format csv or tsv, write a table instead: one "
    "header row (timestamp, ch0 ... ch9) and one row per record.";

// ".txt, .csv, .tsv"
std::string extensions() {
  std::string text;
  for (const formats::OutputFormat& format : formats::outputFormats()) {
    text += (text.empty() ? "" : ", ") + std::string(format.extension);
  }
  return text;
}

// Where the rest is: the manual page and the package's documentation folder,
// or on Windows the README.txt that the zip and the installer put beside
// rec2txt.exe (Windows has neither manual pages nor Debian's folders), after
// what a Windows program does with its arguments itself, which a shell does
// elsewhere.
std::string documentation() {
  if (kWindowsBuild) {
    return "In a FILE not in double quotes, * and ? stand for the names they match in its "
           "folder, in the order of their names, whatever their case; a pattern that matches "
           "nothing is an error. /? is --help.\n"
           "\n"
           "Full documentation: README.txt, in the folder of rec2txt.exe.";
  }
  return "Full documentation: 'man rec2txt', and README.md.gz in the package's documentation "
         "folder (/usr/share/doc/rec2txt in the Debian package).";
}

std::string notes() {
  return "Each FILE is written beside itself with the format's extension (" + extensions() +
         ") unless -o or -d says otherwise; '-' is standard input, read to its end, and needs -o "
         "or -c. "
         "A directory among the FILEs stands for the recorder files (*.rec in any case) in it, "
         "and with -r in the folders below it; with -d their outputs keep the folders' layout "
         "under DIR. A FILE named .gz, .xz, .bz2 or .zst (day1.rec.gz, also found in "
         "directories) is read through its decompressor, and its output named without the "
         "suffix (day1.txt). An existing output is left alone without --force or --update. An "
         "output appears only when complete: a failure leaves no partial file and an earlier "
         "file of that name untouched.\n"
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
         "\n" +
         documentation();
}

// The lines of text broken between words to at most width characters; line
// breaks in text are kept.
std::vector<std::string> wrappedLines(std::string_view text, std::size_t width) {
  std::vector<std::string> lines(1);
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t wordEnd = std::min(text.find_first_of(" \n", at), text.size());
    const std::string_view word = text.substr(at, wordEnd - at);
    std::string& line = lines.back();
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      lines.emplace_back(word);
    } else {
      line += (line.empty() ? "" : " ") + std::string(word);
    }
    if (wordEnd < text.size() && text[wordEnd] == '\n') lines.emplace_back();
    at = wordEnd + 1;
  }
  return lines;
}

// text wrapped to width, each line after the first indented by indent spaces.
std::string wrapped(std::string_view text, std::size_t width, std::size_t indent = 0) {
  const std::vector<std::string> lines = wrappedLines(text, width);
  std::string out = lines.front();
  for (std::size_t i = 1; i < lines.size(); ++i) out += "\n" + std::string(indent, ' ') + lines[i];
  return out;
}

// The notes paragraph by paragraph: prose wrapped, and a paragraph whose
// lines begin with a space (a table such as the exit status's) kept as it is.
std::string wrappedNotes(const std::string& notes, std::size_t width) {
  std::string out;
  std::size_t at = 0;
  while (at < notes.size()) {
    std::size_t end = notes.find("\n\n", at);
    if (end == std::string::npos) end = notes.size();
    const std::string_view paragraph(notes.data() + at, end - at);
    const bool table = paragraph.find("\n ") != std::string_view::npos;
    out += (table ? std::string(paragraph) : wrapped(paragraph, width)) + "\n";
    if (end < notes.size()) out += "\n";
    at = end + 2;
  }
  return out;
}

// "  -o, --output=PATH" or "      --fifo": the short name's column is kept
// empty where there is none, so that the long names line up.
std::string optionColumn(const OptionRow& option) {
  std::string text = "  ";
  text +=
      option.shortName == '\0' ? std::string("    ") : std::string("-") + option.shortName + ", ";
  text += "--" + option.name;
  if (option.takesValue()) text += "=" + option.valueName;
  return text;
}

std::string optionLine(const OptionRow& option, std::size_t column) {
  std::string line = optionColumn(option);
  if (line.size() + 2 > column) {
    line += "\n";
    line.append(column, ' ');
  } else {
    line.append(column - line.size(), ' ');
  }
  return line + wrapped(option.help, kHelpWidth - column, column) + "\n";
}

}  // namespace

std::string helpText() {
  std::string out = "Usage: rec2txt [OPTION]... FILE...\n";
  out += wrapped(kDescription, kHelpWidth) + "\n\n";
  const auto options = optionTable();
  std::size_t column = 0;
  for (const OptionRow& option : options) {
    column = std::max(column, optionColumn(option).size() + 2);
  }
  column = std::min(column, kMostNameColumn);
  std::vector<std::string> groups;
  for (const OptionRow& option : options) {
    if (std::find(groups.begin(), groups.end(), groupOf(option)) == groups.end()) {
      groups.push_back(groupOf(option));
    }
  }
  out += "Mandatory arguments to long options are mandatory for short options too.\n";
  for (const std::string& group : groups) {
    if (!group.empty()) out += "\n" + group + ":\n";
    for (const OptionRow& option : options) {
      if (groupOf(option) == group && !option.help.empty()) out += optionLine(option, column);
    }
  }
  return out + "\n" + wrappedNotes(notes(), kHelpWidth);
}

}  // namespace rec2txt
