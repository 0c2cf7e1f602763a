#include "web/stream_conversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "formats/csv_format.h"
#include "formats/format_table.h"
#include "formats/text_format.h"
#include "recorder/record_encoder.h"
#include "tests/support/reference_converter.h"

namespace web {
namespace {

// A header, records of random bytes, three in four with a real moment
// (1792 to 2047), and `extra` bytes of a record cut off.
std::string fileOf(std::size_t records, std::size_t extra, unsigned seed) {
  std::mt19937 rng(seed);
  std::string bytes(recorder::kHeaderSize + records * recorder::kRecordSize + extra, '\0');
  for (char& b : bytes) b = static_cast<char>(rng());
  for (std::size_t r = 0; r < records; ++r) {
    if (rng() % 4 == 0) continue;
    auto* raw = reinterpret_cast<std::uint8_t*>(bytes.data() + recorder::kHeaderSize +
                                                r * recorder::kRecordSize);
    recorder::encoding::putDateTime(raw, recorder::kYearBase + static_cast<int>(rng() % 256),
                                    1 + static_cast<int>(rng() % 12),
                                    1 + static_cast<int>(rng() % 28), static_cast<int>(rng() % 24),
                                    static_cast<int>(rng() % 60), static_cast<int>(rng() % 60));
  }
  return bytes;
}

// The text of file fed in pieces of `pieceSize` bytes (the last one shorter).
std::string convertInPieces(const formats::RecordFormat& format, const std::string& file,
                            std::size_t pieceSize, std::size_t capacity,
                            formats::RecordTally* tally = nullptr) {
  StreamConversion conversion(format, capacity);
  std::string text;
  for (std::size_t at = 0; at < file.size(); at += pieceSize) {
    const std::size_t size = std::min(pieceSize, file.size() - at);
    std::memcpy(conversion.piece(), file.data() + at, size);
    text += conversion.feed(size);
  }
  text += conversion.finish();
  if (tally) *tally = conversion.tally();
  return text;
}

TEST(StreamConversionTest, TextOfEveryCutIsTheReferences) {
  // Files at the layout's edges: empty, inside the header, the header alone,
  // one byte short of a record, one record, records with a cut-off one.
  for (const std::size_t size : {0u, 5u, 12u, 39u, 40u, 41u, 12u + 3 * 28u + 27u, 12u + 50 * 28u}) {
    std::string file = fileOf(50, 0, 7 + static_cast<unsigned>(size));
    file.resize(size);
    std::string expected = testing_support::referenceConvert(file);
    // Pieces that cut the header and records at every place, and whole blocks.
    for (const std::size_t piece : {1u, 2u, 11u, 13u, 27u, 28u, 29u, 55u, 1000u, 4096u}) {
      SCOPED_TRACE("size " + std::to_string(size) + ", pieces of " + std::to_string(piece));
      EXPECT_EQ(convertInPieces(formats::textFormat(), file, piece, 4096), expected);
    }
  }
}

TEST(StreamConversionTest, TablesAndTalliesAsTheFormatGivesThemWhole) {
  const std::string file = fileOf(3000, 17, 3);
  formats::FormatRequest request;
  request.layout.headerComment = true;
  request.layout.missing = "NaN";
  request.range = recorder::TimeRange(recorder::DateTime{1900, 1, 1, 0, 0, 0},
                                      recorder::DateTime{2000, 12, 31, 23, 59, 59});
  const std::unique_ptr<const formats::RecordFormat> made =
      makeFormat(*formats::outputFormatNamed("csv"), request);
  const formats::RecordFormat& table = *made;
  // The whole file formatted at once, as the converter formats one block.
  const std::size_t count = (file.size() - recorder::kHeaderSize) / recorder::kRecordSize;
  recorder::RecorderHeader header;
  std::memcpy(header.bytes.data(), file.data(), recorder::kHeaderSize);
  std::vector<char> text(table.bufferSize(count));
  formats::RecordTally whole;
  const char* end = table.formatRecords(
      reinterpret_cast<const std::uint8_t*>(file.data()) + recorder::kHeaderSize, count,
      text.data(), whole);
  const std::string expected =
      table.headerText(header) +
      std::string(text.data(), static_cast<std::size_t>(end - text.data()));
  for (const std::size_t piece : {1u, 28u, 1000u, 65536u}) {
    SCOPED_TRACE("pieces of " + std::to_string(piece));
    formats::RecordTally tally;
    EXPECT_EQ(convertInPieces(table, file, piece, 65536, &tally), expected);
    EXPECT_EQ(tally.written, whole.written);
    EXPECT_EQ(tally.outsideRange, whole.outsideRange);
    EXPECT_EQ(tally.invalidTimestamps, whole.invalidTimestamps);
    EXPECT_EQ(tally.samplesWithoutValue, whole.samplesWithoutValue);
  }
  EXPECT_GT(whole.outsideRange, 0u);  // the range left some out
}

TEST(StreamConversionTest, CountsWhatItRead) {
  StreamConversion conversion(formats::textFormat(true), 1024);
  const std::string file = fileOf(20, 5, 11);
  std::memcpy(conversion.piece(), file.data(), file.size());
  conversion.feed(file.size());
  EXPECT_EQ(conversion.pieces().recordsRead(), 20u);
  EXPECT_EQ(conversion.pieces().partialRecordBytes(), 5u);
  EXPECT_EQ(conversion.pieces().bytesRead(), file.size());
  EXPECT_EQ(conversion.tally().written, 20u);
}

}  // namespace
}  // namespace web
