// Compressed data decompressed from memory through a callback, with no file
// layer beneath (the program of the conversion without files): the bytes it
// holds, its sizes, and its failures as the reader's messages word them
// after the file's name. The reader over files: compressed_reader_test.cpp.
#include "recorder/decompressed_bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

#include "recorder/compression.h"
#include "recorder/record_encoder.h"
#include "tests/support/compressing.h"

namespace recorder {
namespace {

using testing_support::compressed;

const CompressedFormat& formatNamed(std::string_view name) {
  const auto formats = compressedFormats();
  return *std::find_if(formats.begin(), formats.end(),
                       [&](const CompressedFormat& format) { return format.name == name; });
}

// The bytes of data, as a file's read at offsets; shortBy fewer past its middle.
ReadAt readerOf(const std::string& data, std::size_t shortBy = 0) {
  return [&data, shortBy](void* buffer, std::size_t size, std::uint64_t offset) {
    const std::size_t end = std::min<std::size_t>(offset + size, data.size());
    const auto available = static_cast<std::size_t>(end - offset);
    const std::size_t got =
        end > data.size() / 2 ? available - std::min(shortBy, available) : available;
    std::memcpy(buffer, data.data() + offset, got);
    return got;
  };
}

std::string readAll(DecompressedBytes& bytes) {
  std::string out;
  char buffer[10000];
  while (const std::size_t got = bytes.readSome(buffer, sizeof buffer)) out.append(buffer, got);
  return out;
}

class DecompressedBytesTest : public testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (!testing_support::canCompress(GetParam())) {
      GTEST_SKIP() << "this build does not read " << GetParam();
    }
  }
  const CompressedFormat& format() const { return formatNamed(GetParam()); }
  // Over a megabyte, so that it takes several of the compressed chunks read at a time.
  const std::string plain = encoding::recorderFile(50000, 4);
};

INSTANTIATE_TEST_SUITE_P(Formats, DecompressedBytesTest,
                         testing::Values("gzip", "xz", "bzip2", "zstd"),
                         [](const auto& info) { return std::string(info.param); });

TEST_P(DecompressedBytesTest, GivesWhatTheDataHoldsAndItsSize) {
  const std::string data = compressed(GetParam(), plain);
  DecompressedBytes bytes(readerOf(data), data.size(), format());
  const bool sizeStored = format().storedSize != nullptr;
  EXPECT_EQ(bytes.storedSize().has_value(), sizeStored);
  if (sizeStored) {
    EXPECT_EQ(bytes.storedSize(), plain.size());
  }
  EXPECT_EQ(bytes.measuredSize(), plain.size());
  EXPECT_EQ(readAll(bytes), plain);
  EXPECT_EQ(bytes.consumed(), data.size());
  bytes.restart();
  EXPECT_EQ(bytes.consumed(), 0u);
  EXPECT_EQ(readAll(bytes), plain) << "read again from the start";
}

TEST_P(DecompressedBytesTest, RefusesDataCutOffCorruptOrShrunk) {
  const std::string data = compressed(GetParam(), plain);
  std::string changed = data;
  changed[changed.size() / 2] ^= 0x55;
  const std::string name = "the " + std::string(GetParam()) + " data";
  struct Case {
    const char* what;
    std::string data;
    std::size_t shortBy;
    std::string reason;  // what the message says
  };
  const Case cases[] = {
      {"cut off", data.substr(0, data.size() - 1), 0, name},
      {"a byte changed", changed, 0, name + " is corrupt"},
      {"shorter than when opened", data, 1, "the file became shorter while it was being converted"},
  };
  for (const Case& c : cases) {
    try {
      DecompressedBytes bytes(readerOf(c.data, c.shortBy), c.data.size(), format());
      readAll(bytes);
      ADD_FAILURE() << c.what << ": read without an error";
    } catch (const CompressedDataError& error) {
      EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos)
          << c.what << ": " << error.what();
    }
  }
}

// A zstd frame whose window is larger than the decoder takes (zstd
// --long=28 from a pipe, a window of 256 MiB) is sound data: refused as
// needing that memory, not called corrupt, and never allocated.
TEST(ZstdDecompressedBytes, AWindowLargerThanTheDecoderTakesIsRefusedForTheMemoryItNeeds) {
  if (!testing_support::canCompress("zstd")) GTEST_SKIP() << "this build does not read zstd";
  const std::string data =
      compressed("zstd", encoding::recorderFile(100, 4), {.storeSize = false, .zstdWindowLog = 28});
  try {
    DecompressedBytes bytes(readerOf(data), data.size(), formatNamed("zstd"));
    readAll(bytes);
    ADD_FAILURE() << "read without an error";
  } catch (const CompressedDataError& error) {
    EXPECT_NE(std::string(error.what())
                  .find("the zstd data cannot be read: it needs more than 128 MiB of memory"),
              std::string::npos)
        << error.what();
  }
}

// What the callback throws (a file's read error) is the caller's own.
TEST_P(DecompressedBytesTest, PassesOnWhatTheReadThrows) {
  const std::string data = compressed(GetParam(), plain);
  const ReadAt failing = [](void*, std::size_t, std::uint64_t) -> std::size_t {
    throw std::logic_error("the disk went away");
  };
  EXPECT_THROW(
      {
        DecompressedBytes bytes(failing, data.size(), format());
        readAll(bytes);
      },
      std::logic_error);
}

}  // namespace
}  // namespace recorder
