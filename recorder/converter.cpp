#include "recorder/converter.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace recorder {

// Hands blocks of text to a second thread that writes them, so that writing
// overlaps reading and formatting: the write's system call time then hides the
// formatting time almost entirely. The blocks go through a queue of several
// buffers, not a double buffer, so that the writing thread always finds the
// next block ready and never sleeps between blocks: waking a sleeping thread
// can take tens of microseconds (much more on a virtual machine), and with
// only two buffers both threads wait for each other at every block. The thread
// lives as long as the writer and serves one output after another.
//
// The same thread can also read the next block of records of a file while
// the calling thread formats the current one, taking the copy of the input out
// of the page cache off the formatting thread when that is the busier one. A
// read goes before the blocks queued for writing, so the formatter is not held
// up behind them.
class BackgroundWriter {
 public:
  static constexpr std::size_t kBuffers = 4;

  explicit BackgroundWriter(const std::array<char*, kBuffers>& buffers)
      : buffers_(buffers), thread_([this] { run(); }) {}

  ~BackgroundWriter() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

  // Makes out the file that the blocks queued from now on go to.
  // REQUIRES: nothing queued (a new writer, or after finish() or drain()).
  void begin(OutputFile& out) {
    std::lock_guard lock(mutex_);
    out_ = &out;
    failed_ = false;
    error_ = nullptr;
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

  // Starts reading up to maxRecords records of reader into records; the
  // result is collected by finishRead(). Both stay untouched until then.
  // REQUIRES: no read started and not yet finished; reader is not a stream
  // (a read that waits for a stream would hold up the blocks already queued).
  void startRead(RecorderReader& reader, std::uint8_t* records, std::size_t maxRecords) {
    {
      std::lock_guard lock(mutex_);
      read_ = {&reader, records, maxRecords};
      readState_ = ReadState::Queued;
    }
    changed_.notify_all();
  }

  // Whether at most the block being written waits: the thread has time to spare.
  bool isKeepingUp() {
    std::lock_guard lock(mutex_);
    return queued_ <= 1;
  }

  // The number of records the started read gave, once it has. Rethrows its error.
  std::size_t finishRead() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return readState_ == ReadState::Done; });
    readState_ = ReadState::None;
    if (readError_) std::rethrow_exception(std::exchange(readError_, nullptr));
    return readCount_;
  }

  // Waits until every queued block is written. Rethrows the error of a write.
  void finish() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return queued_ == 0; });
    rethrowError();
  }

  // Waits until the writing thread has let go of the output, dropping the
  // blocks not yet written: for a conversion that failed, whose output the
  // caller is about to discard.
  void drain() noexcept {
    std::unique_lock lock(mutex_);
    failed_ = true;
    changed_.wait(lock, [this] { return queued_ == 0 && readState_ != ReadState::Queued; });
    error_ = nullptr;
    readState_ = ReadState::None;
    readError_ = nullptr;
  }

 private:
  void rethrowError() {
    if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
  }

  void read(std::unique_lock<std::mutex>& lock) {
    const Read read = read_;
    lock.unlock();
    std::size_t count = 0;
    std::exception_ptr error;
    try {
      count = read.reader->readRecords(read.records, read.maxRecords);
    } catch (...) {
      error = std::current_exception();
    }
    lock.lock();
    readCount_ = count;
    readError_ = error;
    readState_ = ReadState::Done;
    changed_.notify_all();
  }

  void run() {
    std::unique_lock lock(mutex_);
    while (true) {
      changed_.wait(lock,
                    [this] { return readState_ == ReadState::Queued || queued_ > 0 || stopping_; });
      if (readState_ == ReadState::Queued) {
        read(lock);
        continue;
      }
      if (queued_ == 0) return;
      const char* const data = buffers_[first_];
      const std::size_t size = sizes_[first_];
      OutputFile* const out = failed_ ? nullptr : out_;
      lock.unlock();
      std::exception_ptr error;
      try {
        if (out != nullptr) out->write(data, size);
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

  struct Read {
    RecorderReader* reader = nullptr;
    std::uint8_t* records = nullptr;
    std::size_t maxRecords = 0;
  };
  enum class ReadState { None, Queued, Done };

  const std::array<char*, kBuffers> buffers_;
  std::array<std::size_t, kBuffers> sizes_{};
  std::mutex mutex_;
  std::condition_variable changed_;
  OutputFile* out_ = nullptr;
  std::size_t first_ = 0;   // the buffer being written or next to be
  std::size_t queued_ = 0;  // buffers queued, including the one being written
  bool stopping_ = false;
  bool failed_ = false;  // the blocks still queued are dropped
  std::exception_ptr error_;
  Read read_;
  ReadState readState_ = ReadState::None;
  std::size_t readCount_ = 0;
  std::exception_ptr readError_;
  std::thread thread_;  // last: starts after the state above is ready
};

RecorderReader::RecorderReader(const std::filesystem::path& path)
    : file_(std::in_place, path), recordCount_(RecordCount(file_->size())) {
  // A file shorter than the header leaves the missing header bytes 0.
  readExactly(header_.bytes.data(), std::min<std::uint64_t>(file_->size(), kHeaderSize));
}

RecorderReader::RecorderReader(StreamInput stream) : stream_(std::move(stream)) {
  // A stream that ends inside the header leaves the missing header bytes 0.
  while (streamBytes_ < kHeaderSize) {
    const std::size_t got =
        stream_->readSome(header_.bytes.data() + streamBytes_, kHeaderSize - streamBytes_);
    if (got == 0) break;
    streamBytes_ += got;
  }
}

const std::filesystem::path& RecorderReader::path() const {
  return stream_ ? stream_->path() : file_->path();
}

std::uint64_t RecorderReader::fileSize() const { return stream_ ? streamBytes_ : file_->size(); }

void RecorderReader::readExactly(void* buffer, std::size_t size) {
  const std::size_t got = file_->read(buffer, size);
  if (got != size) {
    throw FileError(FileError::Operation::Read, path(), std::make_error_code(std::errc::io_error),
                    "the file became shorter while it was being converted");
  }
}

std::size_t RecorderReader::readRecords(std::uint8_t* buffer, std::size_t maxRecords) {
  if (stream_) return readStreamRecords(buffer, maxRecords);
  const auto count =
      static_cast<std::size_t>(std::min<std::uint64_t>(maxRecords, recordCount_ - recordsRead_));
  readExactly(buffer, count * kRecordSize);
  recordsRead_ += count;
  return count;
}

std::size_t RecorderReader::readStreamRecords(std::uint8_t* buffer, std::size_t maxRecords) {
  if (maxRecords == 0) return 0;
  // The start of a record carried over from the last read comes first.
  std::memcpy(buffer, partial_.data(), partialSize_);
  std::size_t have = partialSize_;
  const std::size_t room = maxRecords * kRecordSize;
  while (have < kRecordSize) {
    const std::size_t got = stream_->readSome(buffer + have, room - have);
    if (got == 0) break;
    have += got;
    streamBytes_ += got;
  }
  const std::size_t count = have / kRecordSize;
  partialSize_ = have % kRecordSize;
  std::memcpy(partial_.data(), buffer + count * kRecordSize, partialSize_);
  recordsRead_ += count;
  recordCount_ = recordsRead_;
  return count;
}

void RecorderReader::seekRecord(std::uint64_t index) {
  if (stream_) {
    throw FileError(FileError::Operation::Read, path(),
                    std::make_error_code(std::errc::invalid_seek),
                    "a stream is read in order only");
  }
  index = std::min(index, recordCount_);
  file_->seek(kHeaderSize + index * kRecordSize);
  recordsRead_ = index;
}

namespace {

// Room before a block's text for the format's header text, so that a small
// file goes out in one write.
constexpr std::size_t kHeaderRoom = 4096;
constexpr std::size_t kBlockBytes = kRecordsPerBlock * kRecordSize;
// Two blocks of records: one formatted while the next is read into the other.
constexpr std::size_t kInputBytes = 2 * kBlockBytes;

}  // namespace

Converter::Converter(const RecordFormat& format)
    : format_(format),
      textBytes_(kHeaderRoom + format.bufferSize(kRecordsPerBlock)),
      // One allocation for the records and the writer's text buffers, sized
      // for the widest possible lines; pages are touched only as they are used.
      storage_(kInputBytes + BackgroundWriter::kBuffers * textBytes_) {}

Converter::~Converter() = default;

BackgroundWriter& Converter::writerFor(OutputFile& output) {
  if (!writer_) {
    std::array<char*, BackgroundWriter::kBuffers> texts;
    for (std::size_t i = 0; i < texts.size(); ++i) {
      texts[i] = reinterpret_cast<char*>(storage_.data() + kInputBytes + i * textBytes_);
    }
    writer_ = std::make_unique<BackgroundWriter>(texts);
  }
  writer_->begin(output);
  return *writer_;
}

// Writes the header text and all records the reader has not yet read.
RecordTally Converter::writeConverted(RecorderReader& reader, OutputFile& out,
                                      const ProgressFn& progress) {
  const std::string header = format_.headerText(reader.header());
  if (header.size() > kHeaderRoom) out.write(header.data(), header.size());
  // A file that fits one block is written here; a stream may be of any length.
  const bool direct = !reader.isStream() && reader.recordCount() <= kRecordsPerBlock;
  BackgroundWriter* const writer = direct ? nullptr : &writerFor(out);
  char* const directText = reinterpret_cast<char*>(storage_.data() + kInputBytes);
  // The next block of a file is read by the writing thread while this one is
  // formatted, when that thread has time to spare: when the output is no
  // regular file (a pipe or a device costs a write little) and no blocks wait
  // to be written. Filling the page cache costs about as much as formatting,
  // so there the read stays here, as it does for a stream, read as it comes.
  const bool mayReadAhead = writer != nullptr && !reader.isStream() && !out.isRegularFile();
  std::uint8_t* records = storage_.data();
  std::uint8_t* spare = storage_.data() + kBlockBytes;  // the block read meanwhile
  bool readingAhead = false;

  RecordTally tally;
  std::uint64_t done = 0;
  try {
    for (bool first = true;; first = false) {
      std::size_t count = 0;
      if (readingAhead) {
        std::swap(records, spare);
        count = writer->finishRead();
        readingAhead = false;
      } else {
        count = reader.readRecords(records, kRecordsPerBlock);
      }
      if (count != 0 && mayReadAhead && writer->isKeepingUp()) {
        writer->startRead(reader, spare, kRecordsPerBlock);
        readingAhead = true;
      }
      if (count == 0 && !first) break;
      char* const text = writer ? writer->nextBuffer() : directText;
      char* end = text;
      if (first && header.size() <= kHeaderRoom) {
        std::memcpy(end, header.data(), header.size());
        end += header.size();
      }
      end = format_.formatRecords(records, count, end, tally);
      if (writer) {
        writer->write(static_cast<std::size_t>(end - text));
      } else {
        out.write(text, static_cast<std::size_t>(end - text));
      }
      if (count == 0) break;  // the header alone
      done += count;
      if (progress) progress(done, reader.isStream() ? 0 : reader.recordCount());
    }
    if (writer) writer->finish();
  } catch (...) {
    // The writing thread must let go of out before the caller discards it.
    if (writer) writer->drain();
    throw;
  }
  return tally;
}

ConversionSummary Converter::convert(RecorderReader& reader, OutputFile& output,
                                     const ProgressFn& progress) {
  ConversionSummary summary;
  summary.tally = writeConverted(reader, output, progress);
  reader.checkUnchanged();
  output.commit();
  summary.recordsRead = reader.recordCount();
  summary.trailingBytes = reader.trailingBytes();
  summary.missingHeaderBytes = reader.missingHeaderBytes();
  return summary;
}

ConversionSummary convertFile(RecorderReader& reader, OutputFile& output,
                              const RecordFormat& format, const ProgressFn& progress) {
  Converter converter(format);
  return converter.convert(reader, output, progress);
}

ConversionSummary convertFile(const std::filesystem::path& input, OutputFile& output,
                              const RecordFormat& format, const ProgressFn& progress) {
  RecorderReader reader(input);
  return convertFile(reader, output, format, progress);
}

}  // namespace recorder
