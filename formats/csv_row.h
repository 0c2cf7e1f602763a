// What the two ways of assembling CSV rows share: the row ends, and the row
// of one record from the cells' tables (cells.h), which the vector rows
// (simd/csv_avx512.cpp) fall back on for a row they cannot make. Internal to
// formats/.
#ifndef FORMATS_CSV_ROW_H_
#define FORMATS_CSV_ROW_H_

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "formats/cells.h"
#include "formats/csv_format.h"
#include "recorder/calendar.h"
#include "recorder/layout.h"

namespace formats {
namespace csv_row {

inline constexpr std::string_view kCrLf = "\r\n";
inline constexpr std::string_view kLf = "\n";

// The rows of count records in AVX-512 (RECORDER_AVX512_FORMATTERS), where
// the format's vectorRows_ holds; the contract of CsvFormat::formatRecords.
char* formatVectorRows(const CsvFormat& format, const std::uint8_t* records, std::size_t count,
                       char* out, RecordTally& tally);

}  // namespace csv_row

inline char* CsvFormat::putRow(char* out, const std::uint8_t* raw, RecordTally& tally) const {
  assert(sampleCells_);
  const bool real = recorder::isRealDateTime(recorder::dateTimeOf(raw));
  if (!real) ++tally.invalidTimestamps;
  char* p = out;
  if (options_.time == TimeColumns::Split) {
    p = clockFields_.put(p, raw);
  } else if (real) {  // otherwise an empty cell: no moment is invented
    p = cells::putIsoTime(p, raw);
  }
  char* const end = endRow(sampleCells_->put(p, raw, tally), tally);
  assert(static_cast<std::size_t>(end - out) <= maxRowSize_);
  return end;
}

inline char* CsvFormat::endRow(char* p, RecordTally& tally) const {
  // Two bytes copied whichever the end ("\n" is followed by its literal's
  // NUL): a fixed-size copy, then the end's own length.
  std::memcpy(p, rowEnd_.data(), csv_row::kCrLf.size());
  ++tally.written;
  return p + rowEnd_.size();
}

}  // namespace formats

#endif  // FORMATS_CSV_ROW_H_
