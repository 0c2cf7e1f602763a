// The output formats, one row each: the name --format knows it by, its
// outputs' extension, the table options it takes, what --help says of it and
// the function that makes it. rec2txt's command line, help, plan, run,
// completion and manual page all read this table (as ninja's -t list and its
// dispatch read kTools[]), so a format is added by its own file and a row
// here; HACKING.md walks it.
#ifndef FORMATS_FORMAT_TABLE_H_
#define FORMATS_FORMAT_TABLE_H_

#include <initializer_list>
#include <memory>
#include <span>
#include <string_view>

#include "formats/csv_format.h"
#include "formats/record_format.h"
#include "recorder/calendar.h"

namespace formats {

// The options that shape a table or choose its records (rec2txt's --time,
// --missing, ... in this order): a format takes some of them, or none.
enum class TableOption : unsigned {
  Time,
  Missing,
  DecimalComma,
  Delimiter,
  Meta,
  From,
  To,
  Newline
};

class TableOptions {
 public:
  constexpr TableOptions(std::initializer_list<TableOption> options) {
    for (const TableOption option : options) bits_ |= 1u << static_cast<unsigned>(option);
  }
  constexpr bool has(TableOption option) const {
    return (bits_ >> static_cast<unsigned>(option) & 1u) != 0;
  }
  constexpr bool none() const { return bits_ == 0; }
  constexpr bool operator==(const TableOptions&) const = default;

 private:
  unsigned bits_ = 0;
};

inline constexpr TableOptions kEveryTableOption{
    TableOption::Time, TableOption::Missing, TableOption::DecimalComma, TableOption::Delimiter,
    TableOption::Meta, TableOption::From,    TableOption::To,           TableOption::Newline};

// What a format is made from: the values of the table options it takes (the
// others keep their defaults) and whether its tally is shown.
struct FormatRequest {
  CsvOptions layout;  // the delimiter already settled: the format's own unless one was given
  recorder::TimeRange range;  // the records kept (record_selection.h); every record by default
  bool countDetails = true;   // count samples without value and invalid timestamps for a summary
};

struct OutputFormat {
  std::string_view name;       // as --format names it
  std::string_view extension;  // of the outputs named after their inputs
  std::string_view help;       // what --format's help says after the name; may be empty
  TableOptions takes;
  char delimiter;              // between cells unless --delimiter; '\0' where it has no cells
  char decimalCommaDelimiter;  // the same with --decimal-comma
  // REQUIRES: csvOptionsProblem(request.layout) is empty.
  std::unique_ptr<const RecordFormat> (*make)(const FormatRequest& request);
};

// Every format, the default first.
std::span<const OutputFormat> outputFormats();
// The format --format name asks for, or nullptr.
const OutputFormat* outputFormatNamed(std::string_view name);
// format made for request and given only the records request.range keeps.
std::unique_ptr<const RecordFormat> makeFormat(const OutputFormat& format,
                                               const FormatRequest& request);

}  // namespace formats

#endif  // FORMATS_FORMAT_TABLE_H_
