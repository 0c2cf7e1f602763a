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
#include <vector>

namespace recorder {

// The blocks of one conversion go through a few text buffers ("slots") and
// are formatted and written by two threads: the calling thread and a helper
// thread that lives as long as the Converter. Blocks are read in file order
// and written in file order, but any thread may format any block, and any may
// write the next one once it is formatted. The helper writes first and formats
// when nothing waits to be written; the calling thread formats first and
// writes when every slot is taken. So writing overlaps formatting, and neither
// thread idles while the other has work it could share: on a machine where
// filling the page cache costs about as much as formatting, the thread that
// is ahead takes some of the other's blocks.
//
// Several slots rather than two let the helper always find the next block
// ready: waking a sleeping thread can take tens of microseconds (much more on
// a virtual machine), and with two both threads wait for each other at every
// block.
class BlockPipeline {
 public:
  static constexpr std::size_t kSlots = 4;

  // slotTexts: the text buffers; records: a block of records for each thread.
  BlockPipeline(const std::array<char*, kSlots>& slotTexts,
                const std::array<std::uint8_t*, 2>& records)
      : records_(records), thread_([this] { helperRun(); }) {
    for (std::size_t i = 0; i < kSlots; ++i) slots_[i].text = slotTexts[i];
  }

  ~BlockPipeline() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

  // Formats and writes every record the reader has not yet read, after the
  // header already written, and returns their tally. Rethrows the first
  // error of either thread once neither uses the reader or out any more. A
  // stream is read by the calling thread only: a read that waits for it
  // would hold up the blocks waiting to be written.
  RecordTally run(RecorderReader& reader, OutputFile& out, const RecordFormat& format,
                  const ProgressFn& progress) {
    std::unique_lock lock(mutex_);
    job_ = {};
    job_.reader = &reader;
    job_.out = &out;
    job_.format = &format;
    job_.reporting = static_cast<bool>(progress);
    changed_.notify_all();
    while (true) {
      if (progress) reportProgress(lock, progress);
      const Task task = takeTask(Who::Caller);
      if (task.kind == Task::Kind::None) {
        if (finished()) break;
        changed_.wait(lock);
        continue;
      }
      perform(lock, task, Who::Caller);
    }
    const RecordTally tally = job_.tally;
    const std::exception_ptr error = std::exchange(error_, nullptr);
    job_ = {};
    for (Slot& slot : slots_) slot = Slot{slot.text};
    if (error) std::rethrow_exception(error);
    return tally;
  }

 private:
  enum class Who { Caller, Helper };
  enum class SlotState { Free, Formatting, Formatted, Writing };

  struct Slot {
    char* text = nullptr;
    SlotState state = SlotState::Free;
    std::uint64_t block = 0;  // its place in the file, counting from 0
    std::size_t records = 0;
    std::size_t size = 0;
  };

  struct Conversion {
    RecorderReader* reader = nullptr;  // null while no conversion runs
    OutputFile* out = nullptr;
    const RecordFormat* format = nullptr;
    std::uint64_t blocksRead = 0;     // the next block to read is this one
    std::uint64_t blocksWritten = 0;  // the next block to write is this one
    bool inputEnded = false;
    int busy = 0;  // tasks being performed
    RecordTally tally;
    // The records written up to the end of each block written, in order,
    // and how many of these the calling thread has reported.
    std::vector<std::uint64_t> writtenSoFar;
    std::size_t reported = 0;
    // With progress reported, reading stays within kSlots blocks of what has
    // been reported, so that the work never runs far ahead of what the caller
    // has been told: its progress function sees the file at most that far read.
    bool reporting = false;
  };

  struct Task {
    enum class Kind { None, Format, Write } kind = Kind::None;
    Slot* slot = nullptr;
  };

  // Calls progress once for each block written since the last call, with
  // the records written up to its end: the calling thread reports what
  // either thread wrote. REQUIRES: mutex_ held.
  void reportProgress(std::unique_lock<std::mutex>& lock, const ProgressFn& progress) {
    const std::uint64_t total = job_.reader->isStream() ? 0 : job_.reader->recordCount();
    while (!error_ && job_.reported < job_.writtenSoFar.size()) {
      const std::uint64_t done = job_.writtenSoFar[job_.reported++];
      lock.unlock();
      try {
        progress(done, total);
      } catch (...) {
        lock.lock();
        fail(std::current_exception());
        return;
      }
      lock.lock();
      changed_.notify_all();  // reading may go on
    }
  }

  // REQUIRES: mutex_ held.
  bool finished() const {
    return job_.busy == 0 && (error_ || (job_.inputEnded && job_.blocksWritten == job_.blocksRead));
  }

  // The next task for who, marked as taken; None when there is none now.
  // REQUIRES: mutex_ held.
  Task takeTask(Who who) {
    if (job_.reader == nullptr || error_) return {};
    const auto write = [&]() -> Task {
      for (Slot& slot : slots_) {
        if (slot.state == SlotState::Formatted && slot.block == job_.blocksWritten && !writing_) {
          writing_ = true;
          slot.state = SlotState::Writing;
          ++job_.busy;
          return {Task::Kind::Write, &slot};
        }
      }
      return {};
    };
    const auto format = [&]() -> Task {
      if (job_.inputEnded || (who == Who::Helper && job_.reader->isStream())) return {};
      if (job_.reporting && job_.blocksRead >= job_.reported + kSlots) return {};
      for (Slot& slot : slots_) {
        if (slot.state == SlotState::Free) {
          slot.state = SlotState::Formatting;
          ++job_.busy;
          return {Task::Kind::Format, &slot};
        }
      }
      return {};
    };
    Task task = who == Who::Helper ? write() : format();
    if (task.kind == Task::Kind::None) task = who == Who::Helper ? format() : write();
    return task;
  }

  // Performs a task taken by takeTask; the lock is released meanwhile.
  void perform(std::unique_lock<std::mutex>& lock, const Task& task, Who who) {
    Slot& slot = *task.slot;
    try {
      if (task.kind == Task::Kind::Write) {
        lock.unlock();
        job_.out->write(slot.text, slot.size);
        lock.lock();
        slot.state = SlotState::Free;
        writing_ = false;
        ++job_.blocksWritten;
        const std::uint64_t before = job_.writtenSoFar.empty() ? 0 : job_.writtenSoFar.back();
        job_.writtenSoFar.push_back(before + slot.records);
      } else {
        formatBlock(lock, slot, records_[who == Who::Caller ? 0 : 1]);
      }
    } catch (...) {
      if (!lock.owns_lock()) lock.lock();
      if (task.kind == Task::Kind::Write) writing_ = false;
      fail(std::current_exception());
    }
    --job_.busy;
    changed_.notify_all();
  }

  // Reads the next block (blocks are read in file order, so under the lock)
  // and formats it into slot, without the lock.
  void formatBlock(std::unique_lock<std::mutex>& lock, Slot& slot, std::uint8_t* records) {
    const std::size_t count = job_.reader->readRecords(records, kRecordsPerBlock);
    if (count == 0) {
      job_.inputEnded = true;
      slot.state = SlotState::Free;
      return;
    }
    slot.block = job_.blocksRead++;
    lock.unlock();
    RecordTally tally;
    char* const end = job_.format->formatRecords(records, count, slot.text, tally);
    lock.lock();
    slot.size = static_cast<std::size_t>(end - slot.text);
    slot.records = count;
    slot.state = SlotState::Formatted;
    job_.tally += tally;
  }

  // Records the first error; later tasks are not taken, and the blocks not
  // yet written are dropped. REQUIRES: mutex_ held.
  void fail(std::exception_ptr error) {
    if (!error_) error_ = error;
  }

  void helperRun() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
      const Task task = takeTask(Who::Helper);
      if (task.kind == Task::Kind::None) {
        changed_.wait(lock);
        continue;
      }
      perform(lock, task, Who::Helper);
    }
  }

  const std::array<std::uint8_t*, 2> records_;
  std::array<Slot, kSlots> slots_;
  std::mutex mutex_;
  std::condition_variable changed_;
  Conversion job_;
  bool writing_ = false;  // a block is being written (one at a time, in order)
  bool stopping_ = false;
  std::exception_ptr error_;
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
// A block of records for each of the two threads.
constexpr std::size_t kInputBytes = 2 * kBlockBytes;

}  // namespace

Converter::Converter(const RecordFormat& format)
    : format_(format),
      textBytes_(kHeaderRoom + format.bufferSize(kRecordsPerBlock)),
      // One allocation for the records and the text buffers, sized for the
      // widest possible lines; pages are touched only as they are used.
      storage_(kInputBytes + BlockPipeline::kSlots * textBytes_) {}

Converter::~Converter() = default;

BlockPipeline& Converter::pipeline() {
  if (!pipeline_) {
    std::array<char*, BlockPipeline::kSlots> texts;
    for (std::size_t i = 0; i < texts.size(); ++i) {
      texts[i] = reinterpret_cast<char*>(storage_.data() + kInputBytes + i * textBytes_);
    }
    pipeline_ = std::make_unique<BlockPipeline>(
        texts, std::array<std::uint8_t*, 2>{storage_.data(), storage_.data() + kBlockBytes});
  }
  return *pipeline_;
}

// Writes the header text and all records the reader has not yet read.
RecordTally Converter::writeConverted(RecorderReader& reader, OutputFile& out,
                                      const ProgressFn& progress) {
  const std::string header = format_.headerText(reader.header());
  // A file that fits one block is written here, with its header in one write.
  if (!reader.isStream() && reader.recordCount() <= kRecordsPerBlock) {
    std::uint8_t* const records = storage_.data();
    char* const text = reinterpret_cast<char*>(storage_.data() + kInputBytes);
    const std::size_t count = reader.readRecords(records, kRecordsPerBlock);
    RecordTally tally;
    char* end = text;
    if (header.size() <= kHeaderRoom) {
      end = std::copy(header.begin(), header.end(), end);
    } else {
      out.write(header.data(), header.size());
    }
    end = format_.formatRecords(records, count, end, tally);
    out.write(text, static_cast<std::size_t>(end - text));
    if (count != 0 && progress) progress(count, reader.recordCount());
    return tally;
  }
  if (!reader.isStream()) {
    out.reserve(header.size() + format_.leastTextSize(reader.recordCount() - reader.position()));
  }
  out.write(header.data(), header.size());
  return pipeline().run(reader, out, format_, progress);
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
