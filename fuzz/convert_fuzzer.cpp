// Arbitrary bytes as a recorder file, through the streaming converter and the
// in-memory record formatter, checked against the tests' slow reference
// converter; and through the CSV and TSV formats, checked for their shape.
// Any difference, a crash, a sanitizer report, a leftover file or an open
// descriptor ends the run with the input saved.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "convert/converter.h"
#include "files/file_io.h"
#include "formats/csv_format.h"
#include "formats/text_format.h"
#include "recorder/layout.h"
#include "tests/faults/fault_support.h"
#include "tests/support/reference_converter.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

void require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "convert_fuzzer: %s\n", what);
  std::abort();
}

const testing_support::TempDir& scratch() {
  static const testing_support::TempDir dir;
  return dir;
}

// The file as a user converts it: written to disk, converted by convertFile
// into a file that replaces an earlier one.
void checkStreamingConversion(const std::string& bytes) {
  const fs::path input = scratch() / "A.REC";
  const fs::path output = scratch() / "CONVFILE.TXT";
  testing_support::writeFile(input, bytes);
  const std::vector<std::string> descriptors = faults::openDescriptors();

  std::uint64_t records = 0;
  {
    files::OutputFile out = files::OutputFile::replacing(output, files::Durability::Cached);
    records = convert::convertFile(input, out, formats::textFormat()).tally.written;
  }
  require(faults::openDescriptors() == descriptors, "a descriptor was left open");
  require(records == recorder::RecordCount(bytes.size()), "record count differs from the size's");

  const std::string text = testing_support::readFile(output);
  require(text == testing_support::referenceConvert(bytes), "text differs from the reference");
  const auto lineEnds = static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n'));
  const auto returns = static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\r'));
  require(lineEnds == 1 + records, "line count is not 1 + record count");
  require(returns == lineEnds && text.ends_with("\r\n"), "a line does not end in CR LF");
  for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1)) {
    require(at > 0 && text[at - 1] == '\r', "a line does not end in CR LF");
  }
  require(testing_support::listDir(scratch().path()) ==
              std::vector<std::string>{"A.REC", "CONVFILE.TXT"},
          "a temporary file was left behind");
}

// Every whole 28 bytes of the input as one record, formatted in memory into a
// buffer of exactly the documented scratch size, so that a write past it is
// caught by the address sanitizer.
void checkRecordLines(const std::uint8_t* data, std::size_t size) {
  const auto line = std::make_unique<char[]>(formats::kRecordLineScratch);
  for (std::size_t at = 0; at + recorder::kRecordSize <= size; at += recorder::kRecordSize) {
    const std::size_t length = formats::formatRecordLine(data + at, line.get());
    require(length <= formats::kMaxRecordLineSize, "record line longer than the maximum");
    require(std::string(line.get(), length) == testing_support::referenceRecordLine(data + at),
            "record line differs from the reference");
  }
}

// A CSV or TSV layout picked by the bits of one byte. Building a format
// renders its table of 65,536 sample cells, so each is built once.
const formats::RecordFormat& csvFormatFor(std::uint8_t choice) {
  static std::map<std::uint8_t, std::unique_ptr<formats::CsvFormat>> formats;
  static const char* const kMissing[] = {"", "NaN", "-9999", "no value measured by the recorder"};
  choice &= 0x3F;
  auto& format = formats[choice];
  if (!format) {
    formats::CsvOptions options;
    options.delimiter = (choice & 1) ? '\t' : ',';
    if (choice & 2) {
      options.decimalMark = ',';
      if (options.delimiter == ',') options.delimiter = ';';
    }
    options.time = (choice & 4) ? formats::TimeColumns::Split : formats::TimeColumns::Iso;
    options.headerComment = (choice & 8) != 0;
    options.missing = kMissing[choice >> 4 & 3];
    require(formats::csvOptionsProblem(options).empty(), "a chosen CSV layout is refused");
    format = std::make_unique<formats::CsvFormat>(options);
  }
  return *format;
}

// The table of the same file: a line per record after the column names (and
// the header comment when chosen), every line ended by CR LF.
void checkTableConversion(const std::string& bytes, std::uint8_t choice) {
  const fs::path input = scratch() / "A.REC";
  const fs::path output = scratch() / "TABLE.CSV";
  convert::ConversionSummary summary;
  {
    files::OutputFile out = files::OutputFile::replacing(output, files::Durability::Cached);
    summary = convert::convertFile(input, out, csvFormatFor(choice));
  }
  const std::uint64_t records = recorder::RecordCount(bytes.size());
  require(summary.recordsRead == records && summary.tally.written == records,
          "table: not every record written");
  const std::string text = testing_support::readFile(output);
  const auto lineEnds = static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n'));
  const std::uint64_t headingLines = (choice & 8) ? 2 : 1;
  require(lineEnds == headingLines + records, "table: line count is not headings + records");
  for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1)) {
    require(at > 0 && text[at - 1] == '\r', "table: a line does not end in CR LF");
  }
  require(std::count(text.begin(), text.end(), '\r') == static_cast<std::ptrdiff_t>(lineEnds),
          "table: a carriage return inside a line");
  fs::remove(output);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  checkStreamingConversion(std::string(reinterpret_cast<const char*>(data), size));
  checkRecordLines(data, size);
  // The layout comes from the last byte, so that it varies without moving
  // the records.
  checkTableConversion(std::string(reinterpret_cast<const char*>(data), size),
                       size > 0 ? data[size - 1] : 0);
  return 0;
}
