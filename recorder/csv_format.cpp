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
  maxRowSize_ = timeSize + kChannelCount * std::max(kNumberCellSize, missingCell_.size()) +
                kCrLf.size();  // the longer end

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

namespace {

// A sample's 16 bits as stored, high byte first: the index of its cell.
std::uint16_t sampleBits(const std::uint8_t* raw, std::size_t channel) {
  return static_cast<std::uint16_t>(raw[2 * channel] << 8 | raw[2 * channel + 1]);
}

// The channels whose sample has no value, a bit each, with no branch per sample.
unsigned noValueMask(const std::uint8_t* raw) {
  unsigned mask = 0;
  for (std::size_t i = 0; i < kChannelCount; ++i) {
    mask |= static_cast<unsigned>(raw[2 * i] == kNoValueHighByte) << i;
  }
  return mask;
}

DateTime dateTimeOfRecord(const std::uint8_t* raw) {
  return {kYearBase + raw[kYearByteOffset],
          raw[kMonthOffset],
          raw[kDayOffset],
          raw[kHourOffset],
          raw[kMinuteOffset],
          raw[kSecondOffset]};
}

}  // namespace

// The rows are assembled straight from the record's bytes, in words where the
// columns are fixed: a row costs a few dozen instructions, so a decoded copy of
// the record on the stack and a store per character would be most of it.
inline char* CsvFormat::putTime(char* p, const std::uint8_t* raw, bool real) const {
  const int year = kYearBase + raw[kYearByteOffset];
  if (options_.time == TimeColumns::Split) {
    p = putYear(p, year);
    for (const std::size_t field :
         {kMonthOffset, kDayOffset, kHourOffset, kMinuteOffset, kSecondOffset}) {
      const Cell& cell = byteCells_[raw[field]];
      std::memcpy(p, &cell, sizeof(Cell));
      p += cell.length;
    }
    return p;
  }
  if (!real) return p;  // an empty cell: no moment is invented
  // "YYYY-MM-" "DDThh:mm" ":ss": every field of a real moment has two digits.
  const auto two = [](std::uint8_t value) {
    std::uint16_t digits;
    std::memcpy(&digits, &kTwoDigits[2 * value], sizeof digits);
    return std::uint64_t{digits};
  };
  p = putYear(p, year);
  const std::uint32_t monthAndDash =
      static_cast<std::uint32_t>('-' | two(raw[kMonthOffset]) << 8 | '-' << 24);
  std::memcpy(p, &monthAndDash, sizeof monthAndDash);
  const std::uint64_t dayAndClock = two(raw[kDayOffset]) | std::uint64_t{'T'} << 16 |
                                    two(raw[kHourOffset]) << 24 | std::uint64_t{':'} << 40 |
                                    two(raw[kMinuteOffset]) << 48;
  std::memcpy(p + 4, &dayAndClock, sizeof dayAndClock);
  const auto seconds = static_cast<std::uint32_t>(':' | two(raw[kSecondOffset]) << 8);
  std::memcpy(p + 12, &seconds, sizeof seconds);  // the fourth byte is the next cell's
  return p + 15;
}

inline char* CsvFormat::putSamples(char* p, const std::uint8_t* raw, unsigned noValue) const {
  const SampleCells& cells = *sampleCells_;
  // The lengths come from their own table, not from the cells' words: each
  // cell's place depends on the lengths before it, so the length must be one
  // load away, not a load and a bit count.
  const auto put = [&](char* at, std::uint16_t bits) {
    std::memcpy(at, &cells.text[bits], sizeof cells.text[bits]);
    return at + cells.length[bits];
  };
  if (noValue == 0) {  // the usual row: no branch per sample
    for (std::size_t i = 0; i < kChannelCount; ++i) p = put(p, sampleBits(raw, i));
    return p;
  }
  for (std::size_t i = 0; i < kChannelCount; ++i) {
    p = (noValue >> i & 1u) == 0 ? put(p, sampleBits(raw, i)) : putText(p, missingCell_);
  }
  return p;
}

char* CsvFormat::formatRecords(const std::uint8_t* records, std::size_t count, char* out,
                               RecordTally& tally) const {
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* const raw = records + i * kRecordSize;
    const DateTime moment = dateTimeOfRecord(raw);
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
    const unsigned noValue = noValueMask(raw);
    out = putTime(out, raw, real);
    out = putSamples(out, raw, noValue);
    // Two bytes copied whichever the end ("\n" is followed by its literal's
    // NUL): a fixed-size copy, then the end's own length.
    std::memcpy(out, rowEnd_.data(), kCrLf.size());
    out += rowEnd_.size();
    assert(static_cast<std::size_t>(out - row) <= maxRowSize_);
    (void)row;
    ++tally.written;
    // Only now and then: std::popcount is a library call on processors without POPCNT.
    if (noValue != 0) tally.samplesWithoutValue += static_cast<unsigned>(std::popcount(noValue));
  }
  return out;
}

}  // namespace recorder
