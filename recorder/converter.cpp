#include "recorder/converter.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>


namespace recorder {
namespace {

// Hands blocks of text to a second thread that writes them, so that writing
// overlaps reading and formatting: the write's system call time then hides the
// formatting time almost entirely. The blocks go through a queue of several
// buffers, not a double buffer, so that the writing thread always finds the
// next block ready and never sleeps between blocks: waking a sleeping thread
// can take tens of microseconds (much more on a virtual machine), and with
// only two buffers both threads wait for each other at every block.
class BackgroundWriter {
 public:
  static constexpr std::size_t kBuffers = 4;

  BackgroundWriter(OutputFile& out, const std::array<char*, kBuffers>& buffers)
      : out_(out), buffers_(buffers), thread_([this] { run(); }) {}

  ~BackgroundWriter() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

  // The buffer to fill next, once it is free. Rethrows the error of an earlier write.
  char* nextBuffer() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return queued_ < kBuffers; });
    rethrowError();
    return buffers_[(first_ + queued_) % kBuffers];
  }

  // Queues the first size bytes of the buffer nextBuffer() returned. It is
  // written after the blocks queued before it and must stay untouched until
  // nextBuffer() returns it again or finish() returns.
  void write(std::size_t size) {
    {
      std::lock_guard lock(mutex_);
      sizes_[(first_ + queued_) % kBuffers] = size;
      ++queued_;
    }
    changed_.notify_all();
  }

  // Waits until every queued block is written. Rethrows the error of a write.
  void finish() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return queued_ == 0; });
    rethrowError();
  }

 private:
  void rethrowError() {
    if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
  }

  void run() {
    std::unique_lock lock(mutex_);
    while (true) {
      changed_.wait(lock, [this] { return queued_ > 0 || stopping_; });
      if (queued_ == 0) return;
      const char* const data = buffers_[first_];
      const std::size_t size = sizes_[first_];
      lock.unlock();
      std::exception_ptr error;
      try {
        if (!failed_) out_.write(data, size);
      } catch (...) {
        error = std::current_exception();
      }
      lock.lock();
      if (error) {
        error_ = error;
        failed_ = true;  // later blocks are dropped; the caller sees the first error
      }
      first_ = (first_ + 1) % kBuffers;
      --queued_;
      changed_.notify_all();
    }
  }

  OutputFile& out_;
  const std::array<char*, kBuffers> buffers_;
  std::array<std::size_t, kBuffers> sizes_{};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t first_ = 0;   // the buffer being written or next to be
  std::size_t queued_ = 0;  // buffers queued, including the one being written
  bool stopping_ = false;
  bool failed_ = false;  // only the writing thread reads and sets it
  std::exception_ptr error_;
  std::thread thread_;  // last: starts after the state above is ready
};

}  // namespace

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

void RecorderReader::seekRecord(std::uint64_t index) {
  index = std::min(index, recordCount_);
  file_.seek(kHeaderSize + index * kRecordSize);
  recordsRead_ = index;
}

namespace {

// Writes the header text and all records the reader has not yet read in format.
RecordTally writeConverted(RecorderReader& reader, OutputFile& out, const RecordFormat& format,
                           const ProgressFn& progress) {
  const std::string header = format.headerText(reader.header());
  out.write(header.data(), header.size());

  // One allocation for the records and the writer's text buffers, sized for
  // the widest possible lines.
  constexpr std::size_t kInputBytes = kRecordsPerBlock * kRecordSize;
  const std::size_t textBytes = format.bufferSize(kRecordsPerBlock);
  const IoBuffer storage(kInputBytes + BackgroundWriter::kBuffers * textBytes);
  std::uint8_t* const records = storage.data();
  std::array<char*, BackgroundWriter::kBuffers> texts;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    texts[i] = reinterpret_cast<char*>(records + kInputBytes + i * textBytes);
  }

  BackgroundWriter writer(out, texts);
  RecordTally tally;
  std::uint64_t done = 0;
  while (true) {
    const std::size_t count = reader.readRecords(records, kRecordsPerBlock);
    if (count == 0) break;
    char* const text = writer.nextBuffer();
    const char* const end = format.formatRecords(records, count, text, tally);
    writer.write(static_cast<std::size_t>(end - text));
    done += count;
    if (progress) progress(done, reader.recordCount());
  }
  writer.finish();
  return tally;
}

}  // namespace

ConversionSummary convertFile(const std::filesystem::path& input, OutputFile& output,
                              const RecordFormat& format, const ProgressFn& progress) {
  RecorderReader reader(input);
  return convertFile(reader, output, format, progress);
}

ConversionSummary convertFile(RecorderReader& reader, OutputFile& output,
                              const RecordFormat& format, const ProgressFn& progress) {
  ConversionSummary summary;
  summary.tally = writeConverted(reader, output, format, progress);
  reader.checkUnchanged();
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
