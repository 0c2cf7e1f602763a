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

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "formats/record_format.h"
#include "recorder/calendar.h"

namespace recorder {

enum class TimeColumns { Iso, Split };
enum class LineEnd { CrLf, Lf };

// The longest text for a sample without value: "NaN" and "-9999" need a few
// characters, and each row's buffer has room for ten cells of it.
inline constexpr std::size_t kMaxMissingSize = 64;

struct CsvOptions {
  char delimiter = ',';
  char decimalMark = '.';
  std::string missing;  // the cell of a sample without value
  TimeColumns time = TimeColumns::Iso;
  bool headerComment = false;
  LineEnd lineEnd = LineEnd::CrLf;
  // The records kept; with either end set, records without a real moment
  // are left out as well.
  TimeRange range;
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

  std::string headerText(const RecorderHeader& header) const override;
  std::size_t bufferSize(std::size_t count) const override;
  char* formatRecords(const std::uint8_t* records, std::size_t count, char* out,
                      RecordTally& tally) const override;

 private:
  // A delimiter and a clock field of the split time, padded to 16 bytes so
  // that the fields are unconditional fixed-size copies.
  struct Cell {
    char text[15];
    std::uint8_t length;
  };
  static_assert(sizeof(Cell) == 16);

  // The vector rows (simd/csv_avx512.cpp) assemble whole rows of three records
  // at a time, and leave a row they cannot to the members below.
  friend class CsvVectorRows;

  // Writes the row's time cells and returns their end, or nullptr when the
  // record's row is left out (a range was asked for and the record is not in it).
  char* startRow(char* out, const std::uint8_t* raw, RecordTally& tally) const;
  char* putTime(char* p, const std::uint8_t* raw, bool real) const;
  // The sample cells, counting those without value.
  char* putSamples(char* p, const std::uint8_t* raw, unsigned noValue, RecordTally& tally) const;
  char* endRow(char* p, RecordTally& tally) const;
  char* putRow(char* out, const std::uint8_t* raw, RecordTally& tally) const;

  CsvOptions options_;
  bool vectorRows_;  // whole rows in vectors: AVX-512, ISO time and no range
  std::string missingCell_;  // delimiter and missing text
  std::string_view rowEnd_;  // "\r\n" or "\n"
  std::size_t maxRowSize_;
  // Indexed by the sample's 16 bits: its cell, in one word padded with zeros
  // so that the table (576 KiB, on the heap) stays in the second-level cache
  // beside a block's records and text.
  struct SampleCells {
    std::array<std::uint64_t, 65536> text;
    std::array<std::uint8_t, 65536> length;
  };
  std::unique_ptr<SampleCells> sampleCellsTable() const;
  std::unique_ptr<SampleCells> sampleCells_;  // only where rows may need it
  std::array<Cell, 256> byteCells_{};         // a clock field with its delimiter, for split time
};

}  // namespace recorder

#endif  // FORMATS_CSV_FORMAT_H_
