// Which records a conversion keeps, the one step every format shares: with a
// time range, the records whose clock names a real moment within it; records
// without a real moment are left out then too, as no range can be said to
// hold them. A format is given only the records kept and never looks at the
// range itself.
#ifndef FORMATS_RECORD_SELECTION_H_
#define FORMATS_RECORD_SELECTION_H_

#include <cstddef>
#include <cstdint>
#include <memory>

#include "formats/record_format.h"
#include "recorder/calendar.h"

namespace formats {

// Copies the records of the block (count records at records) that range
// keeps to kept, in their order, and returns how many there are; counts in
// tally the records left out for want of a real moment (invalidTimestamps)
// and those whose moment lies outside (outsideRange).
// REQUIRES: kept has count * kRecordSize bytes.
std::size_t selectRecords(const recorder::TimeRange& range, const std::uint8_t* records,
                          std::size_t count, std::uint8_t* kept, RecordTally& tally);

// format, given only the records range keeps; format itself where the range
// sets no end.
std::unique_ptr<const RecordFormat> selecting(std::unique_ptr<const RecordFormat> format,
                                              const recorder::TimeRange& range);

}  // namespace formats

#endif  // FORMATS_RECORD_SELECTION_H_
