#include "recorder/csv_format.h"

#include <bit>
#include <cassert>
#include <charconv>
#include <cstring>
#include <limits>
#include <utility>

namespace recorder {
namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kLf = "\n";
constexpr std::size_t kIsoTimeSize = 19;  // 2009-07-03T14:05:09
// year and five fields of up to three digits, each after a delimiter
constexpr std::size_t kMaxSplitTimeSize = 4 + 5 * 4;
constexpr std::size_t kNumberCellSize = 8;  // delimiter and -3276.8
constexpr std::size_t kCopyScratch = 16;    // cells are copied 16 bytes at a time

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


char* putText(char* p, std::string_view text) {
  std::memcpy(p, text.data(), text.size());
  return p + text.size();
}

// "00" to "99": a time field is two table bytes instead of two divisions.
constexpr auto kTwoDigits = [] {
  std::array<char, 200> digits{};
  for (int i = 0; i < 100; ++i) {
    digits[2 * i] = static_cast<char>('0' + i / 10);
    digits[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return digits;
}();

// REQUIRES: 0 <= value <= 99.
char* putTwoDigits(char* p, int value) {
  std::memcpy(p, &kTwoDigits[2 * value], 2);
  return p + 2;
}

char* putYear(char* p, int year) {  // 1792..2047: always four digits
  return putTwoDigits(putTwoDigits(p, year / 100), year % 100);
}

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
    return "the text for a sample without value is longer than " +
           std::to_string(kMaxMissingSize) + " characters";
  }
  for (const char c : options.missing) {
    if (c == d || c == '"' || c == '\r' || c == '\n') {
      return "the text for a sample without value must not hold " + shown(c);
    }
  }
  return {};
}

CsvFormat::CsvFormat(CsvOptions options)
    : options_(std::move(options)),
      ranged_(options_.from.has_value() || options_.to.has_value()),
      fromKey_(options_.from ? keyOf(*options_.from) : 0),
      toKey_(options_.to ? keyOf(*options_.to) : std::numeric_limits<DateTimeKey>::max()),
      missingCell_(1, options_.delimiter),
      rowEnd_(options_.lineEnd == LineEnd::CrLf ? kCrLf : kLf),
      sampleCells_(std::make_unique<SampleCells>()) {
  assert(csvOptionsProblem(options_).empty());
  missingCell_ += options_.missing;
  const std::size_t timeSize = options_.time == TimeColumns::Iso ? kIsoTimeSize : kMaxSplitTimeSize;
  maxRowSize_ =
      timeSize + kChannelCount * std::max(kNumberCellSize, missingCell_.size()) + kCrLf.size();  // the longer end

  // Only 65,536 sample values exist: each cell is rendered once here, from
  // integers, so a row is assembled by copies instead of number formatting.
  for (std::size_t bits = 0; bits < sampleCells_->text.size(); ++bits) {
    const int tenths = static_cast<std::int16_t>(static_cast<std::uint16_t>(bits));
    const int magnitude = tenths < 0 ? -tenths : tenths;
    char text[kNumberCellSize] = {};
    char* p = text;
    *p++ = options_.delimiter;
    if (tenths < 0) *p++ = '-';
    p = std::to_chars(p, text + sizeof text, magnitude / 10).ptr;
    *p++ = options_.decimalMark;
    *p++ = static_cast<char>('0' + magnitude % 10);
    std::memcpy(&sampleCells_->text[bits], text, sizeof text);
    sampleCells_->length[bits] = static_cast<std::uint8_t>(p - text);
  }
  for (std::size_t value = 0; value < byteCells_.size(); ++value) {
    Cell& cell = byteCells_[value];
    cell.text[0] = options_.delimiter;
    cell.length = static_cast<std::uint8_t>(
        std::to_chars(cell.text + 1, cell.text + sizeof cell.text, value).ptr - cell.text);
  }
}

std::string CsvFormat::headerText(const RecorderHeader& header) const {
  const char d = options_.delimiter;
  std::string text;
  if (options_.headerComment) {
    text += "# header: ";
    for (std::size_t i = 0; i < kHeaderPrintedValues; ++i) {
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
  for (std::size_t i = 0; i < kChannelCount; ++i) {
    text += d;
    text += "ch" + std::to_string(i);
  }
  text += rowEnd_;
  return text;
}

std::size_t CsvFormat::bufferSize(std::size_t count) const {
  return count * maxRowSize_ + kCopyScratch;
}

char* CsvFormat::putTime(char* p, const RecorderRecord& record, bool real) const {
  if (options_.time == TimeColumns::Split) {
    p = putYear(p, record.year());
    for (const std::uint8_t field :
         {record.Month, record.Day, record.Hour, record.Minute, record.Second}) {
      std::memcpy(p, &byteCells_[field], sizeof(Cell));
      p += byteCells_[field].length;
    }
    return p;
  }
  if (!real) return p;  // an empty cell: no moment is invented
  p = putYear(p, record.year());
  *p++ = '-';
  p = putTwoDigits(p, record.Month);
  *p++ = '-';
  p = putTwoDigits(p, record.Day);
  *p++ = 'T';
  p = putTwoDigits(p, record.Hour);
  *p++ = ':';
  p = putTwoDigits(p, record.Minute);
  *p++ = ':';
  return putTwoDigits(p, record.Second);
}

char* CsvFormat::putSamples(char* p, const RecorderRecord& record) const {
  const SampleCells& cells = *sampleCells_;
  // The lengths come from their own table, not from the cells' words: each
  // cell's place depends on the lengths before it, so the length must be one
  // load away, not a load and a bit count.
  const auto put = [&](char* at, std::uint16_t bits) {
    std::memcpy(at, &cells.text[bits], sizeof cells.text[bits]);
    return at + cells.length[bits];
  };
  if (record.noValueMask == 0) {  // the usual row: no branch per sample
    for (std::size_t i = 0; i < kChannelCount; ++i) p = put(p, static_cast<std::uint16_t>(record.Channel[i]));
    return p;
  }
  for (std::size_t i = 0; i < kChannelCount; ++i) {
    p = record.hasValue(i) ? put(p, static_cast<std::uint16_t>(record.Channel[i])) : putText(p, missingCell_);
  }
  return p;
}

char* CsvFormat::formatRecords(const std::uint8_t* records, std::size_t count, char* out,
                               RecordTally& tally) const {
  for (std::size_t i = 0; i < count; ++i) {
    const RecorderRecord record = decodeRecord(records + i * kRecordSize);
    const DateTime moment = dateTimeOf(record);
    const bool real = isRealDateTime(moment);
    if (!real) ++tally.invalidTimestamps;
    if (ranged_) {
      if (!real) continue;
      const DateTimeKey key = keyOf(moment);
      if (key < fromKey_ || key > toKey_) {
        ++tally.outsideRange;
        continue;
      }
    }
    char* const row = out;
    out = putTime(out, record, real);
    out = putSamples(out, record);
    // Two bytes copied whichever the end ("\n" is followed by its literal's
    // NUL): a fixed-size copy, then the end's own length.
    std::memcpy(out, rowEnd_.data(), kCrLf.size());
    out += rowEnd_.size();
    assert(static_cast<std::size_t>(out - row) <= maxRowSize_);
    (void)row;
    ++tally.written;
    if (record.noValueMask != 0) {
      tally.samplesWithoutValue += static_cast<unsigned>(std::popcount(record.noValueMask));
    }
  }
  return out;
}

}  // namespace recorder
