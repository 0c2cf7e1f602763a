#include "formats/format_table.h"

#include <algorithm>

#include "formats/csv_format.h"
#include "formats/record_selection.h"
#include "formats/text_format.h"

namespace recorder {
namespace {

std::unique_ptr<const RecordFormat> makeText(const FormatRequest& request) {
  return makeTextFormat(request.countDetails);
}

std::unique_ptr<const RecordFormat> makeTable(const FormatRequest& request) {
  return std::make_unique<CsvFormat>(request.layout);
}

// clang-format off
constexpr OutputFormat kOutputFormats[] = {
  // name   extension  help                           takes              delimiter  with a decimal comma
  {"text", ".txt",     "the default, fixed columns",  {},                '\0',      '\0',  makeText},
  {"csv",  ".csv",     "",                            kEveryTableOption, ',',       ';',   makeTable},
  {"tsv",  ".tsv",     "",                            kEveryTableOption, '\t',      '\t',  makeTable},
};
// clang-format on

}  // namespace

std::span<const OutputFormat> outputFormats() { return kOutputFormats; }

const OutputFormat* outputFormatNamed(std::string_view name) {
  const auto found = std::find_if(std::begin(kOutputFormats), std::end(kOutputFormats),
                                  [&](const OutputFormat& format) { return format.name == name; });
  return found == std::end(kOutputFormats) ? nullptr : found;
}

std::unique_ptr<const RecordFormat> makeFormat(const OutputFormat& format,
                                               const FormatRequest& request) {
  return selecting(format.make(request), request.range);
}

}  // namespace recorder
