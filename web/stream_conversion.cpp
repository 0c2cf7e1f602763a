#include "web/stream_conversion.h"

#include <cstring>
#include <string>

namespace web {

// A header's text is a few hundred bytes at most (the CSV's comment line and
// column names).
constexpr std::size_t kHeaderTextRoom = 1024;

StreamConversion::StreamConversion(const formats::RecordFormat& format, std::size_t pieceCapacity)
    : format_(format),
      pieces_(true, pieceCapacity),
      // A piece and the start of a record before it complete at most this many.
      text_(kHeaderTextRoom + format.bufferSize(pieceCapacity / recorder::kRecordSize + 1)) {}

std::size_t StreamConversion::putHeaderText() {
  headerWritten_ = true;
  const std::string text = format_.headerText(pieces_.header());
  std::memcpy(text_.data(), text.data(), text.size());
  return text.size();
}

std::string_view StreamConversion::feed(std::size_t size) {
  const RecordPieces::Records records = pieces_.take(size);
  std::size_t textSize = records.headerCompleted ? putHeaderText() : 0;
  if (records.count > 0) {
    const char* end =
        format_.formatRecords(records.bytes, records.count, text_.data() + textSize, tally_);
    textSize = static_cast<std::size_t>(end - text_.data());
  }
  return {text_.data(), textSize};
}

std::string_view StreamConversion::finish() {
  if (headerWritten_) return {};
  return {text_.data(), putHeaderText()};  // the missing bytes read as 0
}

}  // namespace web
