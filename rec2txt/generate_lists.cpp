// Writes what the shells' completion and the manual page list from the
// option and format tables, so that they cannot drift from the program:
//   rec2txt_generate TEMPLATE OUTPUT [NAME=VALUE]...
//     OUTPUT is TEMPLATE with each @NAME@ filled: by VALUE where given, else
//     by the list of that name (below);
//   rec2txt_generate --list formats|options|values OPTION|needs OPTION
//     the format names, the long options (with "--"), the names offered for
//     OPTION's value, or what else OPTION needs on the command line (a
//     format that takes it), one a line: what completion_test.sh holds the
//     completion to.
// Built and run by CMake (rec2txt/CMakeLists.txt), not installed.
#include <cctype>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "formats/format_table.h"
#include "rec2txt/option_table.h"

namespace {

using rec2txt::OptionRow;
using rec2txt::ValueCompletion;

bool ends(const OptionRow& option) { return option.name == "help" || option.name == "version"; }

std::string joinedNames(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : " ") + name;
  return text;
}

// text inside a single-quoted shell word.
std::string singleQuoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\"'\"'") : std::string(1, c);
  return quoted + "'";
}

// The arms of bash's "case $prev": what follows an option that takes a value.
std::string bashCases() {
  const auto arm = [](const std::string& patterns, const std::string& body) {
    return "        " + patterns + ")\n" + (body.empty() ? "" : "            " + body + "\n") +
           "            return\n            ;;\n";
  };
  std::string ending;
  std::string cases;
  std::string free;
  for (const OptionRow& option : rec2txt::optionTable()) {
    std::string patterns = option.shortName
                               ? std::string("-") + option.shortName + " | --" + option.name
                               : "--" + option.name;
    if (ends(option)) {
      ending += (ending.empty() ? "" : " | ") + patterns;
    } else if (!option.takesValue()) {
      continue;
    } else if (option.completion == ValueCompletion::File) {
      cases += arm(patterns, "_filedir");
    } else if (option.completion == ValueCompletion::Folder) {
      cases += arm(patterns, "_filedir -d");
    } else if (option.completion == ValueCompletion::Names) {
      cases += arm(patterns,
                   "COMPREPLY=($(compgen -W '" + joinedNames(option.names) + "' -- \"$cur\"))");
    } else {
      free += (free.empty() ? "" : " | ") + patterns;
    }
  }
  return arm(ending, "") + cases + (free.empty() ? "" : arm(free, ""));
}

// The lines of zsh's _arguments, one an option: its brief, its value's
// label and how the value is completed.
std::string zshOptions() {
  std::string lines;
  for (const OptionRow& option : rec2txt::optionTable()) {
    const std::string repeat = ends(option) ? "(- *)" : "*";
    const std::string longName = "--" + option.name + (option.takesValue() ? "=" : "");
    std::string described = "[" + option.brief + "]";
    if (option.takesValue()) {
      described += ":" + option.valueLabel;
      if (option.completion == ValueCompletion::File) described += ":_files";
      if (option.completion == ValueCompletion::Folder) described += ":_files -/";
      if (option.completion == ValueCompletion::Names)
        described += ":(" + joinedNames(option.names) + ")";
    }
    std::string line;
    if (option.shortName) {
      line = singleQuoted(repeat) + "{-" + std::string(1, option.shortName) +
             (option.takesValue() ? "+," : ",") + longName + "}" + singleQuoted(described);
    } else {
      line = singleQuoted(repeat + longName + described);
    }
    lines += "  " + line + " \\\n";
  }
  return lines;
}

// fish's complete commands, one line each.
std::string fishOptions() {
  std::string lines;
  for (const OptionRow& option : rec2txt::optionTable()) {
    std::string line = "complete -c rec2txt";
    if (option.shortName) line += std::string(" -s ") + option.shortName;
    line += " -l " + option.name;
    if (option.completion == ValueCompletion::File) {
      line += " -r -F";
    } else if (option.completion == ValueCompletion::Folder) {
      line += " -x -a '(__fish_complete_directories)'";
    } else if (option.completion == ValueCompletion::Names) {
      line += " -x -a '" + joinedNames(option.names) + "'";
    } else if (option.takesValue()) {
      line += " -x";
    }
    std::string description = option.brief;
    description[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(description[0])));
    line += " -d " + (description.find('\'') == std::string::npos ? "'" + description + "'"
                                                                  : "\"" + description + "\"");
    lines += line + "\n";
  }
  return lines;
}

// text as roff prints it: hyphens that are minus signs, backslashes.
std::string roff(std::string_view text) {
  std::string out;
  for (const char c : text) out += c == '-' ? "\\-" : c == '\\' ? "\\\\" : std::string(1, c);
  return out;
}

// The manual page's list of --format's values: "\fBtext\fR (the default,
// fixed columns), \fBcsv\fR or \fBtsv\fR".
std::string manFormats() {
  const auto formats = formats::outputFormats();
  std::string text;
  for (std::size_t i = 0; i < formats.size(); ++i) {
    if (i > 0) text += i + 1 == formats.size() ? " or " : ", ";
    text += "\\fB" + roff(formats[i].name) + "\\fR";
    if (!formats[i].help.empty()) text += " (" + roff(formats[i].help) + ")";
  }
  return text;
}

// "\fB.txt\fR, \fB.csv\fR, \fB.tsv\fR"
std::string manExtensions() {
  std::string text;
  for (const formats::OutputFormat& format : formats::outputFormats()) {
    text += (text.empty() ? "" : ", ") + std::string("\\fB") + roff(format.extension) + "\\fR";
  }
  return text;
}

// The heading of the table options in --help and the manual page.
std::string tableGroup() {
  for (const OptionRow& option : rec2txt::optionTable()) {
    if (option.table) return rec2txt::groupOf(option);
  }
  return {};
}

std::map<std::string, std::string> lists() {
  return {{"BASH_VALUE_CASES", bashCases()},   {"ZSH_OPTIONS", zshOptions()},
          {"FISH_OPTIONS", fishOptions()},     {"MAN_FORMATS", manFormats()},
          {"MAN_EXTENSIONS", manExtensions()}, {"TABLE_GROUP", tableGroup()}};
}

int list(const std::vector<std::string>& args) {
  if (args.size() == 1 && args[0] == "formats") {
    for (const formats::OutputFormat& format : formats::outputFormats()) {
      std::cout << format.name << "\n";
    }
    return 0;
  }
  if (args.size() == 1 && args[0] == "options") {
    for (const OptionRow& option : rec2txt::optionTable()) std::cout << "--" << option.name << "\n";
    return 0;
  }
  for (const OptionRow& option : rec2txt::optionTable()) {
    if (args.size() != 2 || "--" + option.name != args[1]) continue;
    if (args[0] == "values") {
      for (const std::string& name : option.names) std::cout << name << "\n";
      return 0;
    }
    if (args[0] == "needs") {
      for (const formats::OutputFormat& format : formats::outputFormats()) {
        if (!option.table || !format.takes.has(*option.table)) continue;
        std::cout << "--format\n" << format.name << "\n";
        break;
      }
      return 0;
    }
  }
  std::cerr << "rec2txt_generate: no such list\n";
  return 2;
}

int generate(const std::string& templatePath, const std::string& outputPath,
             const std::vector<std::string>& assignments) {
  std::map<std::string, std::string> values = lists();
  for (const std::string& assignment : assignments) {
    const std::size_t equals = assignment.find('=');
    values[assignment.substr(0, equals)] = assignment.substr(equals + 1);
  }
  std::ifstream in(templatePath, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in) {
    std::cerr << "rec2txt_generate: cannot read " << templatePath << "\n";
    return 1;
  }
  std::string out;
  std::size_t at = 0;
  for (std::size_t start; (start = text.find('@', at)) != std::string::npos;) {
    const std::size_t end = text.find('@', start + 1);
    const auto value = end == std::string::npos
                           ? values.end()
                           : values.find(text.substr(start + 1, end - start - 1));
    if (value == values.end()) {  // an '@' of the text itself
      out += text.substr(at, start + 1 - at);
      at = start + 1;
      continue;
    }
    out += text.substr(at, start - at) + value->second;
    at = end + 1;
  }
  out += text.substr(at);
  std::ofstream file(outputPath, std::ios::binary);
  file << out;
  file.close();
  if (!file) {
    std::cerr << "rec2txt_generate: cannot write " << outputPath << "\n";
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "--list") return list({args.begin() + 1, args.end()});
  if (args.size() < 2) {
    std::cerr << "usage: rec2txt_generate TEMPLATE OUTPUT [NAME=VALUE]...\n"
                 "       rec2txt_generate --list formats|options|values OPTION|needs OPTION\n";
    return 2;
  }
  return generate(args[0], args[1], {args.begin() + 2, args.end()});
}
