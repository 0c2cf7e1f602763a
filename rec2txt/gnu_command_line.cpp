#include "rec2txt/gnu_command_line.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "files/quoting.h"

namespace rec2txt {
namespace {

using recorder::quotedName;

bool takesValue(const CLI::Option& option) { return option.get_items_expected_max() > 0; }

bool isNamed(const CLI::Option& option, std::string_view longName) {
  const auto& names = option.get_lnames();
  return std::find(names.begin(), names.end(), longName) != names.end();
}

// The name an option is known by: its long name ("--output"), or its short one.
std::string nameOf(const CLI::Option& option) {
  return option.get_lnames().empty() ? "-" + option.get_snames().front()
                                     : "--" + option.get_lnames().front();
}

// An option as the command line gave it, its value where it takes one.
struct Given {
  CLI::Option* option;
  std::string value;
};

// The options of app and how the command line names them.
class OptionTable {
 public:
  OptionTable(CLI::App& app, const Expectations& expectations)
      : options_(app.get_options([](const CLI::Option* o) { return o->nonpositional(); })),
        expectations_(expectations) {}

  // The option whose long name is name or begins with it (name without
  // its dashes); typed: the option as the argument gives it, and argument
  // the whole argument ("--jobs=4"), for messages.
  CLI::Option& byLongName(const std::string& name, const std::string& typed,
                          const std::string& argument) const {
    std::vector<std::pair<std::string, CLI::Option*>> candidates;
    for (CLI::Option* option : options_) {
      for (const std::string& longName : option->get_lnames()) {
        if (longName == name) return *option;
        if (longName.starts_with(name)) candidates.emplace_back(longName, option);
      }
    }
    // Names of one option are one candidate, as getopt_long counts them.
    const bool oneOption = std::all_of(candidates.begin(), candidates.end(), [&](const auto& c) {
      return c.second == candidates.front().second;
    });
    if (!candidates.empty() && oneOption) return *candidates.front().second;
    // "--=x" abbreviates nothing.
    if (candidates.empty() || name.empty()) {
      throw UsageError("unrecognized option " + quotedName(argument));
    }
    std::string names;
    for (const auto& candidate : candidates) names += " '--" + candidate.first + "'";
    throw UsageError("option " + quotedName(typed) + " is ambiguous; possibilities:" + names);
  }

  CLI::Option& byShortName(char name, const std::string& cluster) const {
    for (CLI::Option* option : options_) {
      const auto& names = option->get_snames();
      if (std::find(names.begin(), names.end(), std::string(1, name)) != names.end()) {
        return *option;
      }
    }
    const std::string typed = std::string("-") + name;
    throw UsageError("unrecognized option " + quotedName(typed) +
                     (cluster == typed ? "" : " in " + quotedName(cluster)));
  }

  [[noreturn]] void refuseMissingValue(const CLI::Option& option, const std::string& typed) const {
    const auto expected = expectations_.find(nameOf(option));
    throw UsageError("option " + quotedName(typed) + " needs a value" +
                     (expected == expectations_.end() ? std::string()
                                                      : ": " + expected->second));
  }

 private:
  std::vector<CLI::Option*> options_;
  const Expectations& expectations_;
};

// What the command line holds: its options and operands, or a request that
// ends the reading.
struct Reading {
  std::vector<Given> options;
  std::vector<std::string> operands;
  Request request = Request::Run;
};

// Whether option answers the command line by itself (--help, --version).
std::optional<Request> requestOf(const CLI::Option& option) {
  if (isNamed(option, "help")) return Request::Help;
  if (isNamed(option, "version")) return Request::Version;
  return std::nullopt;
}

// Reads "--name" or "--name=VALUE" at args[at], and its value from the next
// argument where it needs one; at is left on the last argument read. False
// where the option is a request (--help, --version), which ends the reading.
bool readLongOption(const OptionTable& table, const std::vector<std::string>& args,
                    std::size_t& at, Reading& reading) {
  const std::string& arg = args[at];
  const std::size_t equals = arg.find('=');
  const std::string typed = arg.substr(0, equals);
  CLI::Option& option = table.byLongName(typed.substr(2), typed, arg);
  const std::string name = nameOf(option);
  if (!takesValue(option)) {
    if (equals != std::string::npos) {
      throw UsageError("option " + quotedName(name) + " takes no value");
    }
    if (const auto request = requestOf(option)) {
      reading.request = *request;
      return false;
    }
    reading.options.push_back({&option, {}});
  } else if (equals != std::string::npos) {
    reading.options.push_back({&option, arg.substr(equals + 1)});
  } else if (at + 1 < args.size()) {
    reading.options.push_back({&option, args[++at]});
  } else {
    table.refuseMissingValue(option, name);
  }
  return true;
}

// Reads the short options clustered in args[at] ("-qf", "-j4", "-qo out.txt"),
// as readLongOption reads a long one.
bool readShortOptions(const OptionTable& table, const std::vector<std::string>& args,
                      std::size_t& at, Reading& reading) {
  const std::string& cluster = args[at];
  for (std::size_t i = 1; i < cluster.size(); ++i) {
    CLI::Option& option = table.byShortName(cluster[i], cluster);
    if (!takesValue(option)) {
      if (const auto request = requestOf(option)) {
        reading.request = *request;
        return false;
      }
      reading.options.push_back({&option, {}});
    } else if (i + 1 < cluster.size()) {
      reading.options.push_back({&option, cluster.substr(i + 1)});
      return true;
    } else if (at + 1 < args.size()) {
      reading.options.push_back({&option, args[++at]});
      return true;
    } else {
      table.refuseMissingValue(option, std::string("-") + cluster[i]);
    }
  }
  return true;
}

Reading read(const OptionTable& table, const std::vector<std::string>& args) {
  Reading reading;
  bool operandsOnly = false;
  for (std::size_t at = 0; at < args.size(); ++at) {
    const std::string& arg = args[at];
    if (operandsOnly || arg.size() < 2 || arg[0] != '-') {
      reading.operands.push_back(arg);
    } else if (arg == "--") {
      operandsOnly = true;
    } else if (!(arg[1] == '-' ? readLongOption(table, args, at, reading)
                                : readShortOptions(table, args, at, reading))) {
      break;
    }
  }
  return reading;
}

// The options read, each given once: where one was given more than once,
// its last value, in the place of its last use.
std::vector<Given> lastOfEach(const std::vector<Given>& options) {
  std::vector<Given> kept;
  for (auto given = options.rbegin(); given != options.rend(); ++given) {
    const bool later = std::any_of(kept.begin(), kept.end(),
                                   [&](const Given& k) { return k.option == given->option; });
    if (!later) kept.push_back(*given);
  }
  std::reverse(kept.begin(), kept.end());
  return kept;
}

// The arguments in the one form CLI11 reads without guessing: "--name=VALUE"
// (a value that begins with '-' is then no option of its own), "--name" ""
// for an empty value (which "--name=" is not), then "--" and the operands.
std::vector<std::string> plainArguments(const Reading& reading) {
  std::vector<std::string> plain;
  for (const Given& given : lastOfEach(reading.options)) {
    const std::string name = nameOf(*given.option);
    if (!takesValue(*given.option)) {
      plain.push_back(name);
    } else if (given.value.empty()) {
      plain.push_back(name);
      plain.emplace_back();
    } else {
      plain.push_back(name + "=" + given.value);
    }
  }
  plain.emplace_back("--");
  plain.insert(plain.end(), reading.operands.begin(), reading.operands.end());
  return plain;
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

// A footer paragraph by paragraph: prose wrapped, and a paragraph whose lines
// begin with a space (a table such as the exit status's) kept as it is.
std::string wrappedFooter(const std::string& footer, std::size_t width) {
  std::string out;
  std::size_t at = 0;
  while (at < footer.size()) {
    std::size_t end = footer.find("\n\n", at);
    if (end == std::string::npos) end = footer.size();
    const std::string_view paragraph(footer.data() + at, end - at);
    const bool table = paragraph.find("\n ") != std::string_view::npos;
    out += (table ? std::string(paragraph) : wrapped(paragraph, width)) + "\n";
    if (end < footer.size()) out += "\n";
    at = end + 2;
  }
  return out;
}

// "  -o, --output=PATH" or "      --fifo": the short name's column is kept
// empty where there is none, so that the long names line up.
std::string optionColumn(const CLI::Option& option) {
  const auto& shortNames = option.get_snames();
  const auto& longNames = option.get_lnames();
  std::string text = "  ";
  if (shortNames.empty()) {
    text += "    ";
  } else {
    text += "-" + shortNames.front() + (longNames.empty() ? "" : ", ");
  }
  if (!longNames.empty()) text += "--" + longNames.front();
  if (takesValue(option)) text += (longNames.empty() ? " " : "=") + option.get_type_name();
  return text;
}

class GnuHelpFormatter : public CLI::FormatterBase {
 public:
  explicit GnuHelpFormatter(std::size_t width) : width_(width) {}

  std::string make_help(const CLI::App* app, std::string, CLI::AppFormatMode) const override {
    std::string out = usageLine(*app) + "\n";
    out += wrapped(app->get_description(), width_) + "\n\n";
    const auto options = app->get_options([](const CLI::Option* o) { return o->nonpositional(); });
    std::size_t column = 0;
    for (const CLI::Option* option : options) {
      column = std::max(column, optionColumn(*option).size() + 2);
    }
    column = std::min(column, kMostNameColumn);
    std::vector<std::string> groups;
    for (const CLI::Option* option : options) {
      if (std::find(groups.begin(), groups.end(), option->get_group()) == groups.end()) {
        groups.push_back(option->get_group());
      }
    }
    out += "Mandatory arguments to long options are mandatory for short options too.\n";
    for (std::size_t g = 0; g < groups.size(); ++g) {
      if (g > 0) out += "\n" + groups[g] + ":\n";
      for (const CLI::Option* option : options) {
        if (option->get_group() == groups[g]) out += optionLine(*option, column);
      }
    }
    if (!app->get_footer().empty()) out += "\n" + wrappedFooter(app->get_footer(), width_);
    return out;
  }

 private:
  // Names longer than this have their description begin on the next line.
  static constexpr std::size_t kMostNameColumn = 30;

  static std::string usageLine(const CLI::App& app) {
    std::string line = "Usage: " + app.get_name() + " [OPTION]...";
    for (const CLI::Option* operand :
         app.get_options([](const CLI::Option* o) { return !o->nonpositional(); })) {
      line += " " + operand->get_name() +
              (operand->get_items_expected_max() > 1 ? "..." : "");
    }
    return line;
  }

  std::string optionLine(const CLI::Option& option, std::size_t column) const {
    std::string line = optionColumn(option);
    if (line.size() + 2 > column) {
      line += "\n";
      line.append(column, ' ');
    } else {
      line.append(column - line.size(), ' ');
    }
    return line + wrapped(option.get_description(), width_ - column, column) + "\n";
  }

  std::size_t width_;
};

}  // namespace

Request readCommandLine(CLI::App& app, const std::vector<std::string>& args,
                        const Expectations& expectations) {
  const OptionTable table(app, expectations);
  const Reading reading = read(table, args);
  if (reading.request != Request::Run) return reading.request;
  std::vector<std::string> plain = plainArguments(reading);
  std::reverse(plain.begin(), plain.end());  // as CLI::App::parse takes a vector
  try {
    app.parse(plain);
  } catch (const CLI::ParseError& error) {
    // Not met where the options are strings and flags, as rec2txt's are.
    throw UsageError(error.what());
  }
  return Request::Run;
}

void formatHelpTheGnuWay(CLI::App& app, std::size_t width) {
  app.formatter(std::make_shared<GnuHelpFormatter>(width));
}

std::string tryHelpLine(const std::string& program) {
  return "Try '" + program + " --help' for more information.";
}

}  // namespace rec2txt
