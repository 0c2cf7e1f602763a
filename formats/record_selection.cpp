#include "formats/record_selection.h"

#include <cstring>
#include <utility>
#include <vector>

namespace formats {

std::size_t selectRecords(const recorder::TimeRange& range, const std::uint8_t* records,
                          std::size_t count, std::uint8_t* kept, RecordTally& tally) {
  std::size_t keptCount = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* const raw = records + i * recorder::kRecordSize;
    const recorder::DateTime moment = recorder::dateTimeOf(raw);
    if (!recorder::isRealDateTime(moment)) {
      ++tally.invalidTimestamps;
    } else if (!range.contains(moment)) {
      ++tally.outsideRange;
    } else {
      std::memcpy(kept + keptCount++ * recorder::kRecordSize, raw, recorder::kRecordSize);
    }
  }
  return keptCount;
}

namespace {

// The records kept are copied together, so that the format's fastest rows
// (whole vectors of records) serve a range as they serve a whole file: the
// copy costs a fraction of a row's formatting.
class SelectingFormat final : public RecordFormat {
 public:
  SelectingFormat(std::unique_ptr<const RecordFormat> format, const recorder::TimeRange& range)
      : format_(std::move(format)), range_(range) {}

  std::string headerText(const recorder::RecorderHeader& header) const override {
    return format_->headerText(header);
  }
  std::size_t bufferSize(std::size_t count) const override { return format_->bufferSize(count); }
  // leastTextSize stays 0: the range may leave out every record.

  char* formatRecords(const std::uint8_t* records, std::size_t count, char* out,
                      RecordTally& tally) const override {
    // One buffer for each thread, kept for its next blocks: one format may
    // serve several conversions at the same time.
    thread_local std::vector<std::uint8_t> kept;
    if (kept.size() < count * recorder::kRecordSize) kept.resize(count * recorder::kRecordSize);
    const std::size_t keptCount = selectRecords(range_, records, count, kept.data(), tally);
    return format_->formatRecords(kept.data(), keptCount, out, tally);
  }

 private:
  std::unique_ptr<const RecordFormat> format_;
  recorder::TimeRange range_;
};

}  // namespace

std::unique_ptr<const RecordFormat> selecting(std::unique_ptr<const RecordFormat> format,
                                              const recorder::TimeRange& range) {
  if (!range.limited()) return format;
  return std::make_unique<SelectingFormat>(std::move(format), range);
}

}  // namespace formats
