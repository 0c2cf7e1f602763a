#include "formats/csv_format.h"

#include <algorithm>
#include <cassert>
#include <utility>

#include "formats/csv_row.h"
#include "formats/format_table.h"
#include "formats/simd/features.h"

namespace formats {
namespace {

using cells::kCopyScratch;
using cells::kIsoTimeSize;
using cells::kMaxSplitTimeSize;
using csv_row::kCrLf;
using csv_row::kLf;

bool isAsciiAlnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A character as a message shows it: invisible ones by name.
std::string shown(char c) {
  if (c == '\t') return "tab";
  if (c == '\r') return "CR";
  if (c == '\n') return "LF";
  return std::string("'") + c + "'";
}

// The vector rows are AVX-512 code.
bool processorRunsVectorRows() { return *avx512MissingHere() == '\0'; }

}  // namespace

std::string csvOptionsProblem(const CsvOptions& options) {
  const char d = options.delimiter;
  if (options.decimalMark != '.' && options.decimalMark != ',') {
    return "the decimal mark must be '.' or ','";
  }
  // Cells hold digits, letters (the column names), '-', ':' and the decimal
  // mark; a row may start with an empty cell, so '#' would read as a comment.
  if (isAsciiAlnum(d) || d == '-' || d == ':' || d == '"' || d == '#' || d == '\r' || d == '\n' ||
      d == '\0' || d == options.decimalMark) {
    return "the delimiter " + shown(d) + " can occur inside a cell";
  }
  // Every row has room for ten such cells in each block's buffer.
  if (options.missing.size() > kMaxMissingSize) {
    return "the text for a sample without value is longer than " + std::to_string(kMaxMissingSize) +
           " characters";
  }
  for (const char c : options.missing) {
    if (c == d || c == '"' || c == '\r' || c == '\n') {
      return "the text for a sample without value must not hold " + shown(c);
    }
  }
  return {};
}

CsvFormat::CsvFormat(CsvOptions options, CsvRows rows)
    : options_(std::move(options)),
      vectorRows_(rows == CsvRows::Fastest && processorRunsVectorRows() &&
                  options_.time == TimeColumns::Iso),
      rowEnd_(options_.lineEnd == LineEnd::CrLf ? kCrLf : kLf),
      clockFields_(options_.delimiter) {
  assert(csvOptionsProblem(options_).empty());
  const std::size_t timeSize = options_.time == TimeColumns::Iso ? kIsoTimeSize : kMaxSplitTimeSize;
  maxRowSize_ =
      timeSize +
      recorder::kChannelCount * std::max(cells::kNumberCellSize, 1 + options_.missing.size()) +
      kCrLf.size();  // the longer end
  // The vector rows leave to the table only rows with a sample without value
  // whose text is not empty; without such rows it is not made. Making it
  // and bringing in its 144 pages of fresh memory took about 2 ms, a
  // twentieth of a large file's conversion (the development machine's VM
  // takes 15 µs to give a process a page it has not used before).
  if (!vectorRows_ || !options_.missing.empty()) {
    sampleCells_ = std::make_unique<cells::SampleCells>(options_.delimiter, options_.decimalMark,
                                                        options_.missing);
  }
}

std::string CsvFormat::headerText(const recorder::RecorderHeader& header) const {
  const char d = options_.delimiter;
  std::string text;
  if (options_.headerComment) {
    text += "# header: ";
    for (std::size_t i = 0; i < recorder::kHeaderPrintedValues; ++i) {
      if (i > 0) text += d;
      text += std::to_string(header.bytes[i]);
    }
    text += rowEnd_;
  }
  if (options_.time == TimeColumns::Iso) {
    text += "timestamp";
  } else {
    for (const char* name : {"year", "month", "day", "hour", "minute", "second"}) {
      if (name[0] != 'y') text += d;
      text += name;
    }
  }
  for (std::size_t i = 0; i < recorder::kChannelCount; ++i) {
    text += d;
    text += "ch" + std::to_string(i);
  }
  text += rowEnd_;
  return text;
}

std::size_t CsvFormat::bufferSize(std::size_t count) const {
  return count * maxRowSize_ + kCopyScratch;
}

char* CsvFormat::formatRecords(const std::uint8_t* records, std::size_t count, char* out,
                               RecordTally& tally) const {
  if (vectorRows_) {
#if RECORDER_AVX512_FORMATTERS
    return csv_row::formatVectorRows(*this, records, count, out, tally);
#endif
  }
  for (std::size_t i = 0; i < count; ++i)
    out = putRow(out, records + i * recorder::kRecordSize, tally);
  return out;
}

// The format table's factory (format_table.cpp), for CSV and TSV alike: the
// request's delimiter is the format's.
std::unique_ptr<const RecordFormat> makeCsvFormat(const FormatRequest& request) {
  return std::make_unique<CsvFormat>(request.layout);
}

}  // namespace formats
