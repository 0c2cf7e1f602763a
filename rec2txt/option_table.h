// rec2txt's options, one row each: names, value, what the value must be, the
// help line, the formats that take it (through the format table) and how the
// shells complete it. The command line is read by getopt_long over this
// table (arguments.cpp), --help is laid out from it (help_text.cpp), and the
// completion for bash, zsh and fish is generated from it at build time
// (generate_lists.cpp).
#ifndef REC2TXT_OPTION_TABLE_H_
#define REC2TXT_OPTION_TABLE_H_

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/format_table.h"

namespace rec2txt {

// How the shells complete an option's value.
enum class ValueCompletion {
  None,    // free text (a number, a marker, a date): nothing to offer
  File,    // a file name
  Folder,  // a folder
  Names,   // one of OptionRow::names
};

// Whether this is a Windows build, whose rows describe an option in Windows'
// terms where it differs there (and leave out of --help what does nothing).
inline constexpr bool kWindowsBuild = std::filesystem::path::preferred_separator == L'\\';

struct OptionRow {
  std::string name;       // the long name, without "--"
  char shortName = '\0';  // '\0' where it has none
  std::string valueName;  // "PATH" in --help; empty for an option that takes no value
  std::string expects;    // what the value must be, as the usage errors say it
  std::string help;       // the description in --help; empty: not listed there
  // A table option: taken only by the formats whose row in the format table has it.
  std::optional<formats::TableOption> table;
  // For the shells' completion: a short description, what the value is
  // called, and how it is completed.
  std::string brief;
  std::string valueLabel;
  ValueCompletion completion = ValueCompletion::None;
  std::vector<std::string> names;  // for ValueCompletion::Names

  bool takesValue() const { return !valueName.empty(); }
};

// Every option, in the order --help lists them.
std::span<const OptionRow> optionTable();

// The row of the option named name (long, without "--"); it must exist.
const OptionRow& optionNamed(std::string_view name);

// The group --help lists a table option under, named by the formats that
// take it ("CSV and TSV"); empty for the others.
std::string groupOf(const OptionRow& option);

}  // namespace rec2txt

#endif  // REC2TXT_OPTION_TABLE_H_
