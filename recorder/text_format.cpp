#include "recorder/text_format.h"

#include <array>
#include <cassert>
#include <cstdio>
#include <cstring>
#include <memory>

namespace recorder {
namespace {

// Converting is dominated by number formatting, and there are only 65,536
// possible samples and 256 possible byte values: every field is rendered once
// into a table and each line is assembled from fixed-size block copies.

// "  %6.1f" of one sample, indexed by its raw big-endian 16 bits. Always 8
// characters, or 9 for -1000.0 and below. 16 bytes an entry so a line is built
// with one unconditional 16-byte copy per sample.
struct SampleText {
  char text[15];
  std::uint8_t length;
};
static_assert(sizeof(SampleText) == 16);

// Fills entry with "  %6.1f" of tenths / 10, from integers only, so the table
// is exact by construction (and built in well under a millisecond).
void renderSample(int tenths, SampleText& entry) {
  std::memset(entry.text, ' ', sizeof entry.text);
  char digits[8];
  char* p = digits + sizeof digits;
  unsigned magnitude = static_cast<unsigned>(tenths < 0 ? -tenths : tenths);
  *--p = static_cast<char>('0' + magnitude % 10);
  *--p = '.';
  magnitude /= 10;
  do {
    *--p = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (tenths < 0) *--p = '-';
  const auto length = static_cast<std::size_t>(digits + sizeof digits - p);
  const std::size_t width = length < 6 ? 6 : length;
  std::memcpy(entry.text + 2 + (width - length), p, length);
  entry.length = static_cast<std::uint8_t>(2 + width);
}

const std::array<SampleText, 65536>& sampleTexts() {
  static const auto table = [] {
    auto t = std::make_unique<std::array<SampleText, 65536>>();
    for (std::size_t raw = 0; raw < t->size(); ++raw) {
      renderSample(decodeSample(static_cast<std::uint8_t>(raw >> 8), raw & 0xFF), (*t)[raw]);
    }
    return t;
  }();
  return *table;
}

// "%2d" of a byte: two characters, or three from 100 up.
struct ByteText {
  char text[3];
  std::uint8_t length;
};

const std::array<ByteText, 256>& byteTexts() {
  static const auto table = [] {
    std::array<ByteText, 256> t{};
    for (int value = 0; value < 256; ++value) {
      char buffer[4];
      const int n = std::snprintf(buffer, sizeof buffer, "%2d", value);
      std::memcpy(t[value].text, buffer, 3);
      t[value].length = static_cast<std::uint8_t>(n);
    }
    return t;
  }();
  return table;
}

// The table is passed in so that the line's four fields check its
// function-local static guard once, not four times.
char* putByte(char* p, const std::array<ByteText, 256>& texts, std::uint8_t value) {
  const ByteText& entry = texts[value];
  std::memcpy(p, entry.text, 4);
  return p + entry.length;
}

char* putText(char* p, std::string_view text) {
  std::memcpy(p, text.data(), text.size());
  return p + text.size();
}

}  // namespace

std::string formatHeaderLine(const RecorderHeader& header) {
  char line[kHeaderLineSize + 1];
  int n = 0;
  for (std::size_t i = 0; i < kHeaderPrintedValues; ++i) {
    n += std::snprintf(line + n, sizeof line - n, i == 0 ? " %6d" : "  %6d", header.bytes[i]);
  }
  return std::string(line, n).append(kLineEnd);
}

std::size_t formatRecordLine(const std::uint8_t* raw, char* out) {
  const auto& samples = sampleTexts();
  const auto& bytes = byteTexts();
  char* p = out;
  // The first sample has one leading space instead of two.
  const SampleText& first = samples[raw[0] << 8 | raw[1]];
  std::memcpy(p, first.text + 1, sizeof first.text);
  p += first.length - 1;
  for (std::size_t i = 1; i < kChannelCount; ++i) {
    const SampleText& entry = samples[raw[2 * i] << 8 | raw[2 * i + 1]];
    std::memcpy(p, &entry, sizeof entry);
    p += entry.length;
  }
  p = putText(p, "  ");
  p = putByte(p, bytes, raw[kHourOffset]);
  *p++ = ':';
  p = putByte(p, bytes, raw[kMinuteOffset]);
  *p++ = ':';
  p = putByte(p, bytes, raw[kSecondOffset]);
  p = putText(p, "  ");
  const int year = kYearBase + raw[kYearByteOffset];  // always four digits
  p[0] = static_cast<char>('0' + year / 1000);
  p[1] = static_cast<char>('0' + year / 100 % 10);
  p[2] = static_cast<char>('0' + year / 10 % 10);
  p[3] = static_cast<char>('0' + year % 10);
  p += 4;
  *p++ = '-';
  p = putText(p, monthName(raw[kMonthOffset]));
  *p++ = '-';
  p = putByte(p, bytes, raw[kDayOffset]);
  p = putText(p, kLineEnd);
  const auto length = static_cast<std::size_t>(p - out);
  assert(length <= kMaxRecordLineSize);
  return length;
}

}  // namespace recorder
