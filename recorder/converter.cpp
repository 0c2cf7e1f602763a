#include "recorder/converter.h"

#include <algorithm>
#include <memory>
#include <string>

#include "recorder/text_format.h"

namespace recorder {

RecorderReader::RecorderReader(const std::filesystem::path& path)
    : file_(path), recordCount_(RecordCount(file_.size())) {
  // A file shorter than the header leaves the missing header bytes 0.
  readExactly(header_.bytes.data(), std::min<std::uint64_t>(file_.size(), kHeaderSize));
}

void RecorderReader::readExactly(void* buffer, std::size_t size) {
  const std::size_t got = file_.read(buffer, size);
  if (got != size) {
    throw FileError(FileError::Operation::Read, path(),
                    std::make_error_code(std::errc::io_error),
                    "the file became shorter while it was being converted");
  }
}

std::size_t RecorderReader::readRecords(std::uint8_t* buffer, std::size_t maxRecords) {
  const auto count =
      static_cast<std::size_t>(std::min<std::uint64_t>(maxRecords, recordCount_ - recordsRead_));
  readExactly(buffer, count * kRecordSize);
  recordsRead_ += count;
  return count;
}

std::uint64_t writeConvertedText(RecorderReader& reader, OutputFile& out,
                                 const ProgressFn& progress) {
  const std::string header = formatHeaderLine(reader.header());
  out.write(header.data(), header.size());

  // One allocation for both buffers, sized for the widest possible lines.
  constexpr std::size_t kInputBytes = kRecordsPerBlock * kRecordSize;
  constexpr std::size_t kOutputBytes = (kRecordsPerBlock - 1) * kMaxRecordLineSize + kRecordLineScratch;
  const auto storage = std::make_unique<std::uint8_t[]>(kInputBytes + kOutputBytes);
  std::uint8_t* const records = storage.get();
  char* const text = reinterpret_cast<char*>(storage.get() + kInputBytes);

  std::uint64_t done = 0;
  while (const std::size_t count = reader.readRecords(records, kRecordsPerBlock)) {
    char* p = text;
    for (std::size_t i = 0; i < count; ++i) p += formatRecordLine(records + i * kRecordSize, p);
    out.write(text, static_cast<std::size_t>(p - text));
    done += count;
    if (progress) progress(done, reader.recordCount());
  }
  return done;
}

std::uint64_t convertFile(const std::filesystem::path& input, OutputFile& output,
                          const ProgressFn& progress) {
  RecorderReader reader(input);
  const std::uint64_t records = writeConvertedText(reader, output, progress);
  output.commit();
  return records;
}

}  // namespace recorder
