#include "recorder/converter.h"

#include <algorithm>
#include <bit>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "recorder/calendar.h"
#include "recorder/text_format.h"

namespace recorder {
namespace {

// Hands blocks of text to a second thread that writes them, so that writing
// one block overlaps reading and formatting the next: the system call time of
// the write then hides the formatting time almost entirely.
class BackgroundWriter {
 public:
  explicit BackgroundWriter(OutputFile& out) : out_(out), thread_([this] { run(); }) {}

  ~BackgroundWriter() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

  // Waits until the previous block is written, then starts writing this one.
  // The caller must leave data untouched until the next call to write() or
  // finish() returns. Rethrows the error of an earlier write.
  void write(const char* data, std::size_t size) {
    std::unique_lock lock(mutex_);
    waitIdle(lock);
    data_ = data;
    size_ = size;
    changed_.notify_all();
  }

  void finish() {
    std::unique_lock lock(mutex_);
    waitIdle(lock);
  }

 private:
  void waitIdle(std::unique_lock<std::mutex>& lock) {
    changed_.wait(lock, [this] { return data_ == nullptr; });
    if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
  }

  void run() {
    std::unique_lock lock(mutex_);
    while (true) {
      changed_.wait(lock, [this] { return data_ != nullptr || stopping_; });
      if (data_ == nullptr) return;
      lock.unlock();
      std::exception_ptr error;
      try {
        if (!failed_) out_.write(data_, size_);
      } catch (...) {
        error = std::current_exception();
      }
      lock.lock();
      if (error) {
        error_ = error;
        failed_ = true;  // later blocks are dropped; the caller sees the first error
      }
      data_ = nullptr;
      changed_.notify_all();
    }
  }

  OutputFile& out_;
  std::mutex mutex_;
  std::condition_variable changed_;
  const char* data_ = nullptr;  // the block being written, null when idle
  std::size_t size_ = 0;
  bool stopping_ = false;
  bool failed_ = false;
  std::exception_ptr error_;
  std::thread thread_;  // last: starts after the state above is ready
};

class TextFormat final : public RecordFormat {
 public:
  explicit TextFormat(bool countDetails) : countDetails_(countDetails) {}

  std::string headerText(const RecorderHeader& header) const override {
    return formatHeaderLine(header);
  }

  std::size_t bufferSize(std::size_t count) const override {
    return count == 0 ? 0 : (count - 1) * kMaxRecordLineSize + kRecordLineScratch;
  }

  char* formatRecords(const std::uint8_t* records, std::size_t count, char* out,
                      RecordTally& tally) const override {
    out = formatRecordLines(records, count, out);
    tally.written += count;
    if (countDetails_) countDetails(records, count, tally);
    return out;
  }

 private:
  // The text prints every field as it is; these counts are only for a summary.
  static void countDetails(const std::uint8_t* records, std::size_t count, RecordTally& tally) {
    for (std::size_t i = 0; i < count; ++i) {
      const RecorderRecord record = decodeRecord(records + i * kRecordSize);
      if (record.noValueMask != 0) {
        tally.samplesWithoutValue += static_cast<unsigned>(std::popcount(record.noValueMask));
      }
      tally.invalidTimestamps += isRealDateTime(dateTimeOf(record)) ? 0 : 1;
    }
  }

  bool countDetails_;
};

}  // namespace

const RecordFormat& textFormat(bool countDetails) {
  static const TextFormat plain(false);
  static const TextFormat counting(true);
  return countDetails ? counting : plain;
}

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

RecordTally writeConverted(RecorderReader& reader, OutputFile& out, const RecordFormat& format,
                           const ProgressFn& progress) {
  const std::string header = format.headerText(reader.header());
  out.write(header.data(), header.size());

  // One allocation for the records and two text buffers (one being written
  // while the other is filled), sized for the widest possible lines.
  constexpr std::size_t kInputBytes = kRecordsPerBlock * kRecordSize;
  const std::size_t textBytes = format.bufferSize(kRecordsPerBlock);
  const auto storage = std::make_unique<std::uint8_t[]>(kInputBytes + 2 * textBytes);
  std::uint8_t* const records = storage.get();
  char* const texts[2] = {reinterpret_cast<char*>(records + kInputBytes),
                          reinterpret_cast<char*>(records + kInputBytes + textBytes)};

  BackgroundWriter writer(out);
  RecordTally tally;
  std::uint64_t done = 0;
  for (int turn = 0;; turn ^= 1) {
    const std::size_t count = reader.readRecords(records, kRecordsPerBlock);
    if (count == 0) break;
    char* const text = texts[turn];
    const char* const end = format.formatRecords(records, count, text, tally);
    writer.write(text, static_cast<std::size_t>(end - text));
    done += count;
    if (progress) progress(done, reader.recordCount());
  }
  writer.finish();
  return tally;
}

std::uint64_t writeConvertedText(RecorderReader& reader, OutputFile& out,
                                 const ProgressFn& progress) {
  return writeConverted(reader, out, textFormat(), progress).written;
}

std::uint64_t convertFile(const std::filesystem::path& input, OutputFile& output,
                          const ProgressFn& progress) {
  return convertFile(input, output, textFormat(), progress).tally.written;
}

ConversionSummary convertFile(const std::filesystem::path& input, OutputFile& output,
                              const RecordFormat& format, const ProgressFn& progress) {
  RecorderReader reader(input);
  return convertFile(reader, output, format, progress);
}

ConversionSummary convertFile(RecorderReader& reader, OutputFile& output,
                              const RecordFormat& format, const ProgressFn& progress) {
  ConversionSummary summary;
  summary.tally = writeConverted(reader, output, format, progress);
  output.commit();
  const std::uint64_t size = reader.fileSize();
  summary.recordsRead = reader.recordCount();
  if (size < kHeaderSize) {
    summary.missingHeaderBytes = kHeaderSize - size;
  } else {
    summary.trailingBytes = size - kHeaderSize - reader.recordCount() * kRecordSize;
  }
  return summary;
}

}  // namespace recorder
