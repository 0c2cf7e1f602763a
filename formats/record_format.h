// What an output format of the streaming conversion provides, and what it
// counts of the records it formats. The fixed-column text (text_format.h) and
// the tables (csv_format.h) implement it; the converter (converter.h) knows
// formats only through it.
#ifndef FORMATS_RECORD_FORMAT_H_
#define FORMATS_RECORD_FORMAT_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "recorder/layout.h"

namespace formats {

// What a conversion met in the records it read.
struct RecordTally {
  std::uint64_t written = 0;              // records that reached the output
  std::uint64_t samplesWithoutValue = 0;  // in the records written
  std::uint64_t invalidTimestamps = 0;    // records whose clock fields name no real moment
  std::uint64_t outsideRange = 0;         // records with a real moment left out by a time range

  RecordTally& operator+=(const RecordTally& other) {
    written += other.written;
    samplesWithoutValue += other.samplesWithoutValue;
    invalidTimestamps += other.invalidTimestamps;
    outsideRange += other.outsideRange;
    return *this;
  }
};

// One output format. Implementations do not change once built, so one object
// may serve several conversions at the same time.
class RecordFormat {
 public:
  virtual ~RecordFormat() = default;

  // The text before the first record.
  virtual std::string headerText(const recorder::RecorderHeader& header) const = 0;
  // Bytes formatRecords may touch when given count records.
  virtual std::size_t bufferSize(std::size_t count) const = 0;
  // The fewest bytes the text of count records can take (0 where that says
  // little): the converter has the output's space allocated up front.
  virtual std::uint64_t leastTextSize(std::uint64_t /*count*/) const { return 0; }
  // Formats count records (count * kRecordSize bytes at records) into out,
  // counts them in tally, and returns the end of the text written.
  virtual char* formatRecords(const std::uint8_t* records, std::size_t count, char* out,
                              RecordTally& tally) const = 0;
};

}  // namespace formats

#endif  // FORMATS_RECORD_FORMAT_H_
