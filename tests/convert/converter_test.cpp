/*
 * Converts recorder files to text and compares the result byte for byte with what a separate
 * reference converter makes of the same bytes. Most cases go through a small helper that converts
 * from path to path and reads the output file back; others drive a Converter directly, to vary its
 * tuning and to feed it from a file, a named pipe or memory. Further cases take the reader and the
 * output file on their own: seeking, ranges read by two threads, output replaced only on commit,
 * and refusals. Random input comes from fixed seeds, so a failing case fails again with the same
 * bytes.
 */
#include "convert/converter.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "convert/block_pipeline.h"
#include "files/byte_sink.h"
#include "formats/text_format.h"

#ifdef __linux__
#include <sched.h>
#endif
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "files/quoting.h"
#include "recorder/record_encoder.h"
#include "recorder/records_in_memory.h"
#include "tests/convert/sizes_that_matter.h"
#include "tests/support/compressing.h"
#include "tests/support/processors.h"
#include "tests/support/reference_converter.h"
#include "tests/support/test_support.h"

namespace convert {
namespace {

using recorder::encoding::bytesOf;
using recorder::encoding::randomBytes;
using testing_support::readFile;
using testing_support::referenceConvert;
using testing_support::TempDir;
using testing_support::writeFile;

// The output is read while out is still alive, so the text returned is what convertFile itself has
// committed, not something the destructor left. A progress function runs before that point, and
// what it throws reaches the caller.
std::string convertToString(const std::filesystem::path& input, const std::filesystem::path& output,
                            const convert::ProgressFn& progress = {}) {
  files::OutputFile out = files::OutputFile::replacing(output);
  convert::convertFile(input, out, formats::textFormat(), progress);
  return readFile(output);
}

// GoogleTest builds a new fixture for each test, so no test sees another's files. The two paths
// are only names until a test writes to them.
class ConverterTest : public ::testing::Test {
 protected:
  // Must stay the first member: input and output are initialised from it, and members are
  // initialised in the order of declaration.
  TempDir dir;
  std::filesystem::path input = dir / "A.REC";
  std::filesystem::path output = dir / "CONVFILE.TXT";
};

TEST_F(ConverterTest, MatchesTheReferenceAtEverySizeThatMatters) {
  std::mt19937 rng(7);
  // The same two paths serve all sizes, so each conversion after the first also replaces the text
  // of the one before.
  for (const std::size_t size : convert_testing::sizesThatMatter()) {
    const std::string bytes = randomBytes(size, rng);
    writeFile(input, bytes);
    ASSERT_EQ(convertToString(input, output), referenceConvert(bytes)) << "file of " << size;
  }
}

TEST_F(ConverterTest, ShippedSampleMatchesItsGoldenText) {
  const std::filesystem::path source = RECORDER_SOURCE_DIR;
  const std::string golden = readFile(source / "tests/data/sample.txt");
  EXPECT_EQ(convertToString(source / "samples/sample.rec", output), golden);
  // Ties the golden text to the reference as well; a change of format made in only one of them
  // shows up here.
  EXPECT_EQ(golden, referenceConvert(readFile(source / "samples/sample.rec")));
}

TEST_F(ConverterTest, FileWithoutRecordsGivesTheHeaderLineOnly) {
  // Twelve header bytes go in but eleven columns come out: the last value, 16, must not appear in
  // the line.
  writeFile(input, bytesOf(recorder::RecorderHeader{{5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}}));
  EXPECT_EQ(
      convertToString(input, output),
      "      5       6       7       8       9      10      11      12      13      14      15"
      "\r\n");
}

TEST_F(ConverterTest, HeaderBytesMissingFromAShortFilePrintAsZero) {
  // The length is given so that the string is exactly two bytes. Of the eleven columns printed,
  // the nine after 5 and 6 must then be zero.
  writeFile(input, std::string("\x05\x06", 2));
  EXPECT_EQ(
      convertToString(input, output),
      "      5       6       0       0       0       0       0       0       0       0       0"
      "\r\n");
}

TEST_F(ConverterTest, ReportsProgressUpToTheTotal) {
  // Two whole blocks and ten records over make three blocks, so the last report is of a short
  // block and must stop at the record count, not at three blocks.
  const std::uint64_t records = 2 * convert::kRecordsPerBlock + 10;
  writeFile(input, std::string(12 + records * recorder::kRecordSize, '\x01'));
  std::vector<std::uint64_t> reported;
  convertToString(input, output, [&](std::uint64_t done, std::uint64_t total) {
    EXPECT_EQ(total, records);
    // Pushed without a lock: this relies on progress calls not overlapping, and the comparison
    // below on their coming in the order of the blocks.
    reported.push_back(done);
  });
  EXPECT_EQ(reported, (std::vector<std::uint64_t>{convert::kRecordsPerBlock,
                                                  2 * convert::kRecordsPerBlock, records}));
}

// A compressed file converts as the file it holds. Its progress: toward the
// count its format stores (xz, zstd), or toward a total estimated from the
// share decompressed (gzip, bzip2), never above it; both end at the count.
TEST_F(ConverterTest, CompressedFileConvertsAndReportsProgressToItsEnd) {
  const std::uint64_t records = 5 * convert::kRecordsPerBlock + 10;
  const std::string plain = recorder::encoding::recorderFile(records, 8, 3);
  const struct {
    const char* suffix;
    const char* name;
    bool sizeStored;
  } formats[] = {{".gz", "gzip", false},
                 {".xz", "xz", true},
                 {".bz2", "bzip2", false},
                 {".zst", "zstd", true}};
  for (const auto& format : formats) {
    // A format that cannot be compressed here is passed over, and the rest are still tested.
    if (!testing_support::canCompress(format.name)) continue;
    SCOPED_TRACE(format.name);
    const auto zipped = dir / (std::string("A.REC") + format.suffix);
    writeFile(zipped, testing_support::compressed(format.name, plain));
    std::vector<std::pair<std::uint64_t, std::uint64_t>> reported;
    const std::string text = convertToString(
        zipped, output,
        [&](std::uint64_t done, std::uint64_t total) { reported.emplace_back(done, total); });
    EXPECT_EQ(text, referenceConvert(plain));
    // Five whole blocks and a short one give six reports. This has to be an ASSERT, as front() and
    // back() below need a vector that is not empty.
    ASSERT_EQ(reported.size(), 6u);
    for (std::size_t i = 0; i < reported.size(); ++i) {
      // The last step is capped: for i = 5 six blocks would be too many, so the expected count is
      // records, five blocks and ten.
      EXPECT_EQ(reported[i].first,
                std::min<std::uint64_t>((i + 1) * convert::kRecordsPerBlock, records));
      EXPECT_GE(reported[i].second, reported[i].first);
      if (format.sizeStored) {
        EXPECT_EQ(reported[i].second, records);
      }
    }
    EXPECT_EQ(reported.back(), std::make_pair(records, records));
    if (!format.sizeStored) {
      // At the first report one block is done. A total above two blocks shows that it was
      // estimated from the compressed data and does not merely follow the count done so far.
      EXPECT_GT(reported.front().second, 2 * convert::kRecordsPerBlock) << "an estimate";
    }
  }
}

TEST_F(ConverterTest, OutputAppearsOnlyWhenCompleteAndReplacesTheEarlierOne) {
  writeFile(output, std::string(100000, 'x'));
  writeFile(input, std::string(12 + 3 * convert::kRecordsPerBlock * recorder::kRecordSize, '\0'));
  // Reads the output path in the middle of the conversion, when new text has already been made but
  // must not be visible under that name.
  convertToString(input, output, [&](std::uint64_t, std::uint64_t) {
    EXPECT_EQ(readFile(output), std::string(100000, 'x')) << "the earlier file stays until done";
  });
  EXPECT_EQ(readFile(output), referenceConvert(readFile(input)));
  // The directory holds the two named files alone, so nothing used on the way to the finished
  // output may remain.
  EXPECT_EQ(testing_support::listDir(dir.path()),
            (std::vector<std::string>{"A.REC", "CONVFILE.TXT"}));
}

TEST_F(ConverterTest, UncommittedOutputLeavesNothingBehind) {
  writeFile(output, "earlier");
  {
    files::OutputFile out = files::OutputFile::replacing(output);
    // The scope ends without a commit, so the destructor has to drop these seven bytes and leave
    // the earlier file as it was.
    out.write("partial", 7);
  }
  EXPECT_EQ(readFile(output), "earlier");
  EXPECT_EQ(testing_support::listDir(dir.path()), (std::vector<std::string>{"CONVFILE.TXT"}));
}

TEST_F(ConverterTest, OutputOverADirectoryIsRefusedBeforeAnythingIsWritten) {
  std::filesystem::create_directory(output);
  try {
    // The refusal must come from replacing() itself, before there is an object to write to. If it
    // returns, FAIL() ends the test.
    files::OutputFile::replacing(output);
    FAIL() << "a directory was accepted as the output";
  } catch (const files::FileError& error) {
    EXPECT_EQ(error.operation(), files::FileError::Operation::Create);
    EXPECT_EQ(error.code(), std::errc::is_a_directory);
  }
  EXPECT_EQ(testing_support::listDir(dir.path()), (std::vector<std::string>{"CONVFILE.TXT"}));
}

TEST_F(ConverterTest, SeekRecordMakesAnyRecordTheNextOneRead) {
  // Five records whose first byte is their index, and a partial sixth.
  std::string bytes(recorder::kHeaderSize + 5 * recorder::kRecordSize + 9, '\0');
  for (std::size_t i = 0; i < 5; ++i)
    bytes[recorder::kHeaderSize + i * recorder::kRecordSize] = static_cast<char>(i);
  writeFile(input, bytes);
  recorder::RecorderReader reader(input);
  std::vector<std::uint8_t> buffer(5 * recorder::kRecordSize);

  struct Case {
    std::uint64_t seekTo;
    std::size_t wanted;
    std::vector<int> firstBytes;  // of the records read
  };
  // One reader serves the cases in turn, so each seek starts where the last read ended. The first
  // case asks for five records from record 3 and gets the two that are left; the second then has
  // to go back from 5 to 1.
  const Case cases[] = {
      {3, 5, {3, 4}},  // forwards
      {1, 2, {1, 2}},  // back
      {0, 5, {0, 1, 2, 3, 4}},
      {5, 5, {}},   // just after the last record
      {99, 5, {}},  // beyond it: nothing, never the partial record
  };
  for (const Case& c : cases) {
    reader.seekRecord(c.seekTo);
    const std::size_t got = reader.readRecords(buffer.data(), c.wanted);
    std::vector<int> firstBytes;
    for (std::size_t i = 0; i < got; ++i) firstBytes.push_back(buffer[i * recorder::kRecordSize]);
    EXPECT_EQ(firstBytes, c.firstBytes) << "after seekRecord(" << c.seekTo << ")";
    // A seek past the end stops at the record count: 99 gives position 5 with nothing read, while
    // 3 with two records read also gives 5.
    EXPECT_EQ(reader.position(), std::min<std::uint64_t>(c.seekTo, 5) + got);
  }
}

// The converter's threads take ranges in turn and read them at once, each
// its own: every range must hold its own records, whichever is read first.
TEST_F(ConverterTest, RangesTakenInTurnAreReadInAnyOrder) {
  constexpr std::size_t kRecords = 1000;
  std::mt19937 rng(11);
  const std::string bytes =
      randomBytes(recorder::kHeaderSize + kRecords * recorder::kRecordSize + 5, rng);
  writeFile(input, bytes);
  recorder::RecorderReader reader(input);
  // Starting at record 3 shows that ranges are counted from the reader's position, not from the
  // start of the file.
  reader.seekRecord(3);
  std::vector<recorder::RecorderReader::RecordRange> ranges;
  while (true) {
    const recorder::RecorderReader::RecordRange range = reader.takeRecords(97);
    // An empty range is the sign that no whole record is left.
    if (range.count == 0) break;
    ranges.push_back(range);
  }
  // Rounded up: 997 records in ranges of 97 are ten full ranges and one of 27, and (997 + 96) / 97
  // is 11. The last starts at record 973 and ends at 1000.
  ASSERT_EQ(ranges.size(), (kRecords - 3 + 96) / 97);
  EXPECT_EQ(ranges.back().first + ranges.back().count, kRecords) << "never the partial record";

  // Two threads, one reading the ranges from the last, one from the first.
  std::vector<std::string> texts(ranges.size());
  // Needs no lock: texts has its full size before the threads start, and each index is handled by
  // one thread only.
  const auto readInto = [&](std::size_t index) {
    std::string& text = texts[index];
    text.resize(ranges[index].count * recorder::kRecordSize);
    reader.readRange(ranges[index], reinterpret_cast<std::uint8_t*>(text.data()));
  };
  std::thread backwards([&] {
    // The test comes before the decrement takes effect in the body, so with 11 ranges this thread
    // reads 10 down to 5 and the calling thread 0 to 4, with no range missed or read twice.
    for (std::size_t i = ranges.size(); i-- > ranges.size() / 2;) readInto(i);
  });
  for (std::size_t i = 0; i < ranges.size() / 2; ++i) readInto(i);
  backwards.join();
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    EXPECT_EQ(texts[i],
              bytes.substr(recorder::kHeaderSize + ranges[i].first * recorder::kRecordSize,
                           ranges[i].count * recorder::kRecordSize))
        << "range " << i;
  }
}

// Confined to one processor the two threads take turns on it; a thread
// waiting for its turn to write must not hold up the other.
TEST_F(ConverterTest, MatchesTheReferenceOnOneProcessor) {
  std::mt19937 rng(5);
  const std::string bytes = randomBytes(
      recorder::kHeaderSize + (3 * convert::kRecordsPerBlock + 10) * recorder::kRecordSize, rng);
  writeFile(input, bytes);
  std::string text;
  {
    // The converter's helper thread, started by the conversion, runs on
    // that processor too.
    const testing_support::OneProcessor one;
    ASSERT_TRUE(one.ok());
    text = convertToString(input, output);
  }
  EXPECT_EQ(text, referenceConvert(bytes));
}

// The pipeline's mechanisms each left out in turn (bench/pipeline_bench.cpp
// weighs them), and the fewest slots a stream could use.
std::vector<convert::PipelineTuning> everyTuning() {
  // The first entry keeps the defaults, and each of the others changes one setting, so the index
  // in a failure message points to the mechanism concerned.
  std::vector<convert::PipelineTuning> tunings(4);
  tunings[1].watchTurns = false;
  tunings[2].processorShares = false;
  tunings[3].streamSlots = 2;
  return tunings;
}

// However the pipeline is tuned, from a file or a stream, each block is
// written once and in its place.
TEST_F(ConverterTest, MatchesTheReferenceHoweverThePipelineIsTuned) {
  std::mt19937 rng(11);
  // Eight blocks, the last one short: more than the two slots of the last tuning, so a stream's
  // slots have to be used again.
  const std::string bytes = randomBytes(
      recorder::kHeaderSize + (7 * convert::kRecordsPerBlock + 10) * recorder::kRecordSize, rng);
  writeFile(input, bytes);
  const std::string expected = referenceConvert(bytes);
  const std::vector<convert::PipelineTuning> tunings = everyTuning();
  for (std::size_t variant = 0; variant < tunings.size(); ++variant) {
    // One converter does both the file and the stream, so it must carry nothing over from the
    // first conversion to the second.
    convert::Converter converter(formats::textFormat(), tunings[variant]);
    {
      recorder::RecorderReader reader(input);
      files::OutputFile out = files::OutputFile::replacing(output);
      converter.convert(reader, out);
    }
    EXPECT_EQ(readFile(output), expected) << "tuning " << variant << ", from a file";
#ifndef _WIN32
    const std::filesystem::path pipe = dir / "pipe.rec";
    // The pipe of the previous tuning is still there, and mkfifo fails on a name that exists. In
    // the first round there is nothing to remove, which is no error.
    std::filesystem::remove(pipe);
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // Needs a thread of its own: opening a pipe for writing waits until a reader opens it, and
    // writing waits whenever the pipe is full.
    std::thread writer([&] { writeFile(pipe, bytes); });
    {
      recorder::RecorderReader reader(files::StreamInput::fifo(pipe));
      files::OutputFile out = files::OutputFile::replacing(output);
      converter.convert(reader, out);
    }
    writer.join();
    EXPECT_EQ(readFile(output), expected) << "tuning " << variant << ", from a stream";
#endif
  }
}

// The threads read a source's ranges at their places from memory as from a
// file, and a sink that is no file takes the text in order, committed once.
TEST_F(ConverterTest, ConvertsFromMemoryIntoMemoryHoweverThePipelineIsTuned) {
  std::mt19937 rng(13);
  const std::string bytes = randomBytes(
      recorder::kHeaderSize + (7 * convert::kRecordsPerBlock + 10) * recorder::kRecordSize + 5,
      rng);
  const std::string expected = referenceConvert(bytes);
  for (const convert::PipelineTuning& tuning : everyTuning()) {
    convert::Converter converter(formats::textFormat(), tuning);
    recorder::RecordsInMemory source(
        {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    files::MemorySink sink;
    const convert::ConversionSummary summary = converter.convert(source, sink);
    EXPECT_EQ(sink.bytes(), expected) << "tuning with stream slots " << tuning.streamSlots;
    EXPECT_EQ(sink.commits(), 1);
    EXPECT_EQ(summary.trailingBytes, 5u);
  }
}

#ifdef __linux__
// While it converts, each thread keeps to a share of the processors; the
// calling thread, the caller's own, may run where it could before once the
// conversion is over, also one that failed.
TEST_F(ConverterTest, TheCallingThreadRunsWhereItMayAgainAfterAConversion) {
  writeFile(input, std::string(12 + 3 * convert::kRecordsPerBlock * recorder::kRecordSize, '\x02'));
  cpu_set_t before;
  ASSERT_EQ(::sched_getaffinity(0, sizeof before, &before), 0);
  // Both ways out are tried, the normal return and an exception, since the processors must be
  // given back on each.
  for (const bool fails : {false, true}) {
    cpu_set_t during;
    CPU_ZERO(&during);
    // Process id 0 means the thread that makes the call, so this records the processors of
    // whichever thread reports progress.
    const auto progress = [&](std::uint64_t, std::uint64_t) {
      ::sched_getaffinity(0, sizeof during, &during);
      if (fails) throw std::runtime_error("stopped");
    };
    if (fails) {
      // The exception from the progress function has to come out of the conversion with its type
      // kept.
      EXPECT_THROW(convertToString(input, output, progress), std::runtime_error);
    } else {
      convertToString(input, output, progress);
    }
    cpu_set_t after;
    ASSERT_EQ(::sched_getaffinity(0, sizeof after, &after), 0);
    EXPECT_TRUE(CPU_EQUAL(&before, &after)) << (fails ? "after a failure" : "after a success");
    // With one or two processors the share is not compared, only that the calling thread got its
    // own set back.
    if (CPU_COUNT(&before) >= 3) {
      EXPECT_LT(CPU_COUNT(&during), CPU_COUNT(&before)) << "kept to a share while converting";
    }
  }
}
#endif

TEST_F(ConverterTest, RefusesWhatIsNotARegularFile) {
  try {
    recorder::RecorderReader reader(dir.path());
    FAIL() << "a directory was accepted";
  } catch (const files::FileError& error) {
    EXPECT_EQ(error.operation(), files::FileError::Operation::Open);
    // The message must show the path in the form quotedPath gives it, so that the user can tell
    // which file was refused.
    EXPECT_NE(std::string(error.what()).find(files::quotedPath(dir.path())), std::string::npos);
    EXPECT_NE(std::string(error.what()).find("not a regular file"), std::string::npos);
  }
}

}  // namespace
}  // namespace convert
