// Comma- and tab-separated values of the records, for spreadsheets and data
// tools. Every line ends with CR LF, as in the fixed-column text, or with LF
// alone for the shell's text tools (LineEnd::Lf).
//
//   [# header: h0,h1,...,h10]           with headerComment: the header's eleven values
//   timestamp,ch0,ch1,...,ch9           the column names
//   2009-07-03T14:05:09,12.3,-4.5,,...  one row per record
//
// timestamp is the recorder's local clock in ISO 8601 without a zone, or an
// empty cell when the record's clock fields name no real moment. With
// TimeColumns::Split the six fields come as numbers instead, as stored:
// year,month,day,hour,minute,second. A sample is its value in the unit with
// one decimal; a sample without value is the `missing` text (empty by default).
// No cell is ever quoted: csvOptionsProblem() refuses options under which a
// cell could hold the delimiter, a quote or a line break.
#ifndef FORMATS_CSV_FORMAT_H_
#define FORMATS_CSV_FORMAT_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "formats/cells.h"
#include "formats/record_format.h"

namespace formats {

enum class TimeColumns { Iso, Split };
enum class LineEnd { CrLf, Lf };

// The longest text for a sample without value (cells.h).
inline constexpr std::size_t kMaxMissingSize = cells::kMaxMissingSize;

struct CsvOptions {
  char delimiter = ',';
  char decimalMark = '.';
  std::string missing;  // the cell of a sample without value
  TimeColumns time = TimeColumns::Iso;
  bool headerComment = false;
  LineEnd lineEnd = LineEnd::CrLf;
};

// Why the options cannot give a well-formed file, or empty when they can.
std::string csvOptionsProblem(const CsvOptions& options);

// Which code assembles the rows: the fastest this processor runs (the vector
// rows, AVX-512 code, where avx512MissingHere() is empty), or the one every
// processor has, from a table of all sample cells (tests and benchmarks
// compare the two).
enum class CsvRows { Fastest, Table };

class CsvFormat final : public RecordFormat {
 public:
  // REQUIRES: csvOptionsProblem(options) is empty.
  explicit CsvFormat(CsvOptions options, CsvRows rows = CsvRows::Fastest);

  std::string headerText(const recorder::RecorderHeader& header) const override;
  std::size_t bufferSize(std::size_t count) const override;
  char* formatRecords(const std::uint8_t* records, std::size_t count, char* out,
                      RecordTally& tally) const override;

 private:
  // The vector rows (simd/csv_avx512.cpp) assemble whole rows of three records
  // at a time, and leave a row they cannot to putRow.
  friend class CsvVectorRows;

  // The row of the record at raw, from the cells' tables (csv_row.h).
  char* putRow(char* out, const std::uint8_t* raw, RecordTally& tally) const;
  char* endRow(char* p, RecordTally& tally) const;

  CsvOptions options_;
  bool vectorRows_;          // whole rows in vectors: AVX-512 and ISO time
  std::string_view rowEnd_;  // "\r\n" or "\n"
  std::size_t maxRowSize_;
  std::unique_ptr<const cells::SampleCells> sampleCells_;  // only where rows may need it
  cells::ClockFieldCells clockFields_;                     // for split time
};

}  // namespace formats

#endif  // FORMATS_CSV_FORMAT_H_
