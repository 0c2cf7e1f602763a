/*
 * Turns a recorder file's bytes into text: a line for the 12-byte header, then one for each
 * complete 28-byte record. referenceConvert walks the records and referenceRecordLine formats
 * each, ten samples first, then time and date.
 */
#include "tests/support/reference_converter.h"

#include <cstdio>
#include <cstdlib>

namespace testing_support {
namespace {

const char* const kMonths[13] = {"   ", "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string printf1(const char* format, int value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

// A sample as its value in tenths: big-endian two's complement, or 0 when the
// high byte marks it as without value.
int sampleTenths(unsigned char high, unsigned char low) {
  if (high == 0x80) return 0;
  int value = high * 256 + low;
  // Bytes 0xFF 0x9C give 65436, less 65536 is -100, shown as -10.0.
  if (value >= 32768) value -= 65536;
  return value;
}

// "%6.1f" of tenths/10, spelled out digit by digit.
std::string oneDecimal(int tenths) {
  // The sign is written apart, as -5 / 10 is 0 and would lose it: -5 becomes -0.5.
  std::string text = (tenths < 0 ? "-" : "") + std::to_string(std::abs(tenths) / 10) + "." +
                     std::to_string(std::abs(tenths) % 10);
  while (text.size() < 6) text.insert(text.begin(), ' ');
  return text;
}

}  // namespace

std::string referenceRecordLine(const unsigned char* r) {
  std::string line;
  for (int channel = 0; channel < 10; ++channel) {
    line += channel == 0 ? " " : "  ";
    line += oneDecimal(sampleTenths(r[2 * channel], r[2 * channel + 1]));
  }
  line += "  " + printf1("%2d", r[20]) + ":" + printf1("%2d", r[21]) + ":" + printf1("%2d", r[22]);
  // The year byte counts from 1792, so 217 is 2009; month 0 prints as blanks.
  line += "  " + std::to_string(1792 + r[24]) + "-" + (r[25] <= 12 ? kMonths[r[25]] : "???") + "-" +
          printf1("%2d", r[26]);
  return line + "\r\n";
}

std::string referenceConvert(const std::string& fileBytes) {
  unsigned char header[12] = {};
  for (std::size_t i = 0; i < 12 && i < fileBytes.size(); ++i) header[i] = fileBytes[i];
  std::string text;
  for (int i = 0; i < 11; ++i) text += (i == 0 ? " " : "  ") + printf1("%6d", header[i]);
  text += "\r\n";

  // Below 12 bytes the unsigned subtraction would wrap. A trailing part of a record is dropped: 73
  // bytes hold (73 - 12) / 28 = 2.
  const std::size_t records = fileBytes.size() < 12 ? 0 : (fileBytes.size() - 12) / 28;
  for (std::size_t n = 0; n < records; ++n) {
    text +=
        referenceRecordLine(reinterpret_cast<const unsigned char*>(fileBytes.data()) + 12 + 28 * n);
  }
  return text;
}

}  // namespace testing_support
