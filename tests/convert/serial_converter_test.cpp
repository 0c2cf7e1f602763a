// The conversion built without the file layer and without threads, as a
// program that has neither runs it: records from memory into memory, on the
// calling thread, against the slow reference converter. This program links
// the recorder's format, the formats and convert_core alone (CMake holds it
// to that, and Build.ConversionWithoutFilesOrThreads looks at its symbols).
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "convert/conversion.h"
#include "files/byte_sink.h"
#include "formats/text_format.h"
#include "recorder/record_encoder.h"
#include "recorder/records_in_memory.h"
#include "tests/convert/sizes_that_matter.h"
#include "tests/support/reference_converter.h"

namespace convert {
namespace {

using recorder::encoding::randomBytes;
using testing_support::referenceConvert;

std::span<const std::uint8_t> bytesOf(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A sink that records what the conversion asked of it, in order, and can be
// made to fail at its nth write.
class RecordingSink final : public files::ByteSink {
 public:
  explicit RecordingSink(int failingWrite = 0) : failingWrite_(failingWrite) {}

  void reserve(std::uint64_t size) override { calls.push_back("reserve " + std::to_string(size)); }
  void write(const void* data, std::size_t size) override {
    if (++writes_ == failingWrite_) throw std::runtime_error("the sink is full");
    if (calls.empty() || calls.back() != "write") calls.push_back("write");
    bytes.append(static_cast<const char*>(data), size);
  }
  void commit() override { calls.push_back("commit"); }

  std::vector<std::string> calls;  // "reserve N", "write" (for writes in a row), "commit"
  std::string bytes;

 private:
  int failingWrite_;
  int writes_ = 0;
};

// Records from memory given in order only and with no count known, as a
// stream's or a compressed file's come; and, when asked, changed by the
// time it is done.
class InOrderOnly final : public recorder::RecordSource {
 public:
  explicit InOrderOnly(std::span<const std::uint8_t> bytes, bool changes = false)
      : records_(bytes), changes_(changes) {}

  const recorder::RecorderHeader& header() const override { return records_.header(); }
  bool isStream() const override { return true; }
  bool countKnown() const override { return false; }
  std::uint64_t recordCount() const override { return records_.position(); }
  std::uint64_t fileSize() const override {
    return records_.position() == records_.recordCount()
               ? records_.fileSize()
               : recorder::kHeaderSize + records_.position() * recorder::kRecordSize;
  }
  std::uint64_t expectedRecords() const override { return 0; }
  std::uint64_t position() const override { return records_.position(); }
  std::size_t readRecords(std::uint8_t* buffer, std::size_t maxRecords) override {
    return records_.readRecords(buffer, maxRecords);
  }
  RecordRange takeRecords(std::size_t) override {
    ADD_FAILURE() << "a range taken of a stream";
    return {};
  }
  void readRange(const RecordRange&, std::uint8_t*) const override {
    ADD_FAILURE() << "a range read of a stream";
  }
  void checkUnchanged() const override {
    if (changes_) throw std::runtime_error("changed while it was read");
  }
  const recorder::CompressedFormat* signature() const override { return records_.signature(); }

 private:
  recorder::RecordsInMemory records_;
  bool changes_;
};

void serialConvert(recorder::RecordSource& source, files::ByteSink& sink,
                   const convert::ProgressFn& progress = {}) {
  convert::SerialConverter converter(formats::textFormat());
  converter.convert(source, sink, progress);
}

TEST(SerialConverterTest, MatchesTheReferenceAtEverySizeThatMatters) {
  std::mt19937 rng(7);
  convert::SerialConverter converter(
      formats::textFormat());  // one for all, as a page converts file after file
  for (const std::size_t size : convert_testing::sizesThatMatter()) {
    SCOPED_TRACE("file of " + std::to_string(size));
    const std::string bytes = recorder::encoding::randomBytes(size, rng);
    for (const bool inOrder : {false, true}) {
      recorder::RecordsInMemory file(bytesOf(bytes));
      InOrderOnly stream(bytesOf(bytes));
      recorder::RecordSource& source =
          inOrder ? static_cast<recorder::RecordSource&>(stream) : file;
      files::MemorySink sink;
      const convert::ConversionSummary summary = converter.convert(source, sink);
      EXPECT_EQ(sink.bytes(), referenceConvert(bytes)) << (inOrder ? "in order" : "from memory");
      EXPECT_EQ(sink.commits(), 1);
      EXPECT_EQ(summary.recordsRead, recorder::RecordCount(size));
      EXPECT_EQ(summary.tally.written, recorder::RecordCount(size));
      EXPECT_EQ(summary.trailingBytes,
                size < recorder::kHeaderSize
                    ? 0
                    : (size - recorder::kHeaderSize) % recorder::kRecordSize);
      EXPECT_EQ(summary.missingHeaderBytes,
                size < recorder::kHeaderSize ? recorder::kHeaderSize - size : 0);
    }
  }
}

// What the sink is told, in order: a file of one block or less in one
// write; a larger one reserved for the least its text takes, then written;
// a source of unknown size written without; every one committed last.
TEST(SerialConverterTest, TellsTheSinkItsSizeWritesAndCommitsInOrder) {
  const std::string small = recorder::encoding::recorderFile(10, 3, 1);
  const std::string large =
      recorder::encoding::recorderFile(2 * convert::kRecordsPerBlock + 5, 3, 1);
  const std::uint64_t leastLarge =
      formats::textFormat().headerText(recorder::RecordsInMemory(bytesOf(large)).header()).size() +
      formats::textFormat().leastTextSize(2 * convert::kRecordsPerBlock + 5);
  ASSERT_LE(leastLarge, referenceConvert(large).size()) << "the least is no more than it takes";
  struct Case {
    const char* what;
    const std::string& bytes;
    bool inOrder;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"one block", small, false, {"write", "commit"}},
      {"three blocks", large, false, {"reserve " + std::to_string(leastLarge), "write", "commit"}},
      {"three blocks in order", large, true, {"write", "commit"}},
  };
  for (const Case& c : cases) {
    recorder::RecordsInMemory file(bytesOf(c.bytes));
    InOrderOnly stream(bytesOf(c.bytes));
    RecordingSink sink;
    serialConvert(c.inOrder ? static_cast<recorder::RecordSource&>(stream) : file, sink);
    EXPECT_EQ(sink.calls, c.calls) << c.what;
    EXPECT_EQ(sink.bytes, referenceConvert(c.bytes)) << c.what;
  }
}

TEST(SerialConverterTest, ReportsProgressAfterEachBlockUpToTheTotal) {
  const std::uint64_t records = 2 * convert::kRecordsPerBlock + 10;
  const std::string bytes(recorder::kHeaderSize + records * recorder::kRecordSize, '\x01');
  recorder::RecordsInMemory source(bytesOf(bytes));
  files::MemorySink sink;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> reported;
  serialConvert(source, sink, [&](std::uint64_t done, std::uint64_t total) {
    // Each block is in the sink before it is reported.
    EXPECT_EQ(sink.bytes(), referenceConvert(bytes.substr(
                                0, recorder::kHeaderSize + done * recorder::kRecordSize)));
    reported.emplace_back(done, total);
  });
  EXPECT_EQ(reported, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{
                          {convert::kRecordsPerBlock, records},
                          {2 * convert::kRecordsPerBlock, records},
                          {records, records}}));
}

// A failure anywhere ends the conversion with it, and the sink is never
// committed: whatever it holds is not taken for the converted file.
TEST(SerialConverterTest, AFailureLeavesTheSinkUncommitted) {
  const std::string bytes = recorder::encoding::recorderFile(3 * convert::kRecordsPerBlock, 3, 1);
  struct Case {
    const char* what;
    int failingWrite;
    bool sourceChanges;
    bool progressFails;
  };
  const Case cases[] = {
      {"the header's write", 1, false, false},
      {"a block's write", 3, false, false},
      {"the source changed", 0, true, false},
      {"the progress function", 0, false, true},
  };
  for (const Case& c : cases) {
    InOrderOnly source(bytesOf(bytes), c.sourceChanges);
    RecordingSink sink(c.failingWrite);
    const convert::ProgressFn progress = [&](std::uint64_t, std::uint64_t) {
      if (c.progressFails) throw std::runtime_error("stopped");
    };
    EXPECT_THROW(serialConvert(source, sink, progress), std::runtime_error) << c.what;
    EXPECT_TRUE(sink.calls.empty() || sink.calls.back() != "commit") << c.what;
  }
}

}  // namespace
}  // namespace convert
