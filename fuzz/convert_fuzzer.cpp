// Arbitrary bytes as a recorder file, through the streaming converter and the
// in-memory record formatter, checked against the tests' slow reference
// converter. Any difference, a crash, a sanitizer report, a leftover file or
// an open descriptor ends the run with the input saved.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "recorder/converter.h"
#include "recorder/file_io.h"
#include "recorder/layout.h"
#include "recorder/text_format.h"
#include "tests/support/reference_converter.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

void require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "convert_fuzzer: %s\n", what);
  std::abort();
}

const testing_support::TempDir& scratch() {
  static const testing_support::TempDir dir;
  return dir;
}

std::size_t openDescriptorCount() {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"),
                                                fs::directory_iterator()));
}

// The file as a user converts it: written to disk, converted by convertFile
// into a file that replaces an earlier one.
void checkStreamingConversion(const std::string& bytes) {
  const fs::path input = scratch() / "A.REC";
  const fs::path output = scratch() / "CONVFILE.TXT";
  testing_support::writeFile(input, bytes);
  const std::size_t descriptors = openDescriptorCount();

  std::uint64_t records = 0;
  {
    recorder::OutputFile out = recorder::OutputFile::replacing(output);
    records = recorder::convertFile(input, out);
  }
  require(openDescriptorCount() == descriptors, "a descriptor was left open");
  require(records == recorder::RecordCount(bytes.size()), "record count differs from the size's");

  const std::string text = testing_support::readFile(output);
  require(text == testing_support::referenceConvert(bytes), "text differs from the reference");
  const auto lineEnds = static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n'));
  const auto returns = static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\r'));
  require(lineEnds == 1 + records, "line count is not 1 + record count");
  require(returns == lineEnds && text.ends_with("\r\n"), "a line does not end in CR LF");
  for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1)) {
    require(at > 0 && text[at - 1] == '\r', "a line does not end in CR LF");
  }
  require(testing_support::listDir(scratch().path()) ==
              std::vector<std::string>{"A.REC", "CONVFILE.TXT"},
          "a temporary file was left behind");
}

// Every whole 28 bytes of the input as one record, formatted in memory into a
// buffer of exactly the documented scratch size, so that a write past it is
// caught by the address sanitizer.
void checkRecordLines(const std::uint8_t* data, std::size_t size) {
  const auto line = std::make_unique<char[]>(recorder::kRecordLineScratch);
  for (std::size_t at = 0; at + recorder::kRecordSize <= size; at += recorder::kRecordSize) {
    const std::size_t length = recorder::formatRecordLine(data + at, line.get());
    require(length <= recorder::kMaxRecordLineSize, "record line longer than the maximum");
    require(std::string(line.get(), length) == testing_support::referenceRecordLine(data + at),
            "record line differs from the reference");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  checkStreamingConversion(std::string(reinterpret_cast<const char*>(data), size));
  checkRecordLines(data, size);
  return 0;
}
