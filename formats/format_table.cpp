/*
 * Keeps the table of output formats and turns a row into a working format: callers find a row by
 * name or walk them all, then makeFormat runs its factory and applies the time range.
 */
#include "formats/format_table.h"

#include <algorithm>

#include "formats/record_selection.h"

namespace formats {

// Each format's factory, defined in the format's own file.
std::unique_ptr<const RecordFormat> makeTextFormat(const FormatRequest& request);
// Serves both the csv and tsv rows and can't tell which one called it, so request.layout must
// already hold that row's delimiter.
std::unique_ptr<const RecordFormat> makeCsvFormat(const FormatRequest& request);

namespace {

// clang-format off
constexpr OutputFormat kOutputFormats[] = {
  // name   extension  help                           takes              delimiter  with a decimal comma, make
  {"text", ".txt",     "the default, fixed columns",  {},                '\0',      '\0',  makeTextFormat},
  {"csv",  ".csv",     "",                            kEveryTableOption, ',',       ';',   makeCsvFormat},
  {"tsv",  ".tsv",     "",                            kEveryTableOption, '\t',      '\t',  makeCsvFormat},
};
// clang-format on

}  // namespace

std::span<const OutputFormat> outputFormats() { return kOutputFormats; }

const OutputFormat* outputFormatNamed(std::string_view name) {
  // The whole name must match, case included: "csv" finds its row, "CSV" gives nullptr.
  const auto found = std::find_if(std::begin(kOutputFormats), std::end(kOutputFormats),
                                  [&](const OutputFormat& format) { return format.name == name; });
  return found == std::end(kOutputFormats) ? nullptr : found;
}

std::unique_ptr<const RecordFormat> makeFormat(const OutputFormat& format,
                                               const FormatRequest& request) {
  // Without a limited range, selecting returns the factory's format unwrapped, so whole-file
  // conversions skip the copying of records.
  return selecting(format.make(request), request.range);
}

}  // namespace formats
