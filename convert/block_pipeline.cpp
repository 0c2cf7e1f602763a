// The two-thread block loop (block_pipeline.h).
#include "convert/block_pipeline.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "files/process_limits.h"

namespace convert {
namespace {

// Tells the processor that this thread waits in a loop: it spends less power
// and leaves more to the other hardware thread of its core.
void pauseProcessor() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// The blocks of one conversion go through a few text buffers ("slots") and
// are formatted and written by two threads: the calling thread and a helper
// thread that lives as long as the pipeline (as long as its Converter).
// Blocks are written in file order.
//
// From a file, each thread reads a block, formats it and writes it itself,
// while its text is still in the cache of the processor that made it; the
// others format the next blocks meanwhile and write them in turn. Handing the
// text to another thread to write was measured to cost about twice the
// formatting time (the caches of two processors passing a megabyte back and
// forth) for no faster writes. Each thread reads its block at the block's own
// place in the file, outside the lock, so that a thread whose turn to write
// has come never waits for that read. Reading and formatting a block take
// about as long as writing it, so each thread is done with its next block by
// the time the other's write ends (a third thread, which had two writes'
// time for it, was measured to change nothing: bench/README.md).
//
// A stream is read by the calling thread only: a read that waits for it would
// hold up the blocks waiting to be written. So is a compressed file, whose
// bytes come out of its decompressor in order. The calling thread formats first
// and writes when every slot is taken, the helper writes first. Three slots
// rather than two let the helper always find the next block ready (two took
// a tenth longer; four did no better than three).
//
// Waking a sleeping thread can take tens of microseconds on a virtual
// machine, a fifth of a block's write: a thread waiting for its turn to write,
// which comes within a block's write or two, watches for it rather than
// sleeping. During a conversion each thread keeps to a share of the
// processors of its own (ProcessorShare): the system may wake a thread onto
// another's processor (in a virtual machine, idle processors the host has not
// scheduled look busy), and threads that yield to each other there stay
// there, taking turns on one processor while the others idle.
class BlockPipeline final : public BlockLoop {
 public:
  static constexpr std::size_t kSlots = PipelineBuffers::kSlots;
  static constexpr std::size_t kMostThreads = PipelineBuffers::kMostThreads;

  // Where the system grants fewer threads than asked for, the threads it
  // does grant do the work, but one helper at least.
  BlockPipeline(const PipelineBuffers& buffers, std::size_t threads, const PipelineTuning& tuning)
      : records_(buffers.records),
        threads_(threads),
        tuning_(tuning),
        watchTurns_(tuning.watchTurns && files::usableProcessors() > 1) {
    for (std::size_t i = 0; i < kSlots; ++i) slots_[i].text = buffers.texts[i];
    for (Who who = 1; who < threads_; ++who) {
      try {
        helpers_.emplace_back([this, who] { helperRun(who); });
      } catch (const std::system_error&) {
        if (helpers_.empty()) throw;
        break;
      }
    }
  }

  ~BlockPipeline() override {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      announceChange();
    }
    for (std::thread& helper : helpers_) helper.join();
  }

  // BlockLoop::run. beforeWrites runs on the calling thread while the
  // helpers read and format the first blocks (from a file), so that their
  // first write follows at once.
  formats::RecordTally run(recorder::RecordSource& reader, files::ByteSink& out,
                           const formats::RecordFormat& format, const ProgressFn& progress,
                           const std::function<void()>& beforeWrites) override {
    const auto share = shareFor(kCaller);
    std::unique_lock lock(mutex_);
    job_ = {};
    job_.reader = &reader;
    job_.out = &out;
    job_.format = &format;
    job_.reporting = static_cast<bool>(progress);
    job_.writesHeld = true;
    announceChange();
    lock.unlock();
    try {
      beforeWrites();
      lock.lock();
    } catch (...) {
      lock.lock();
      fail(std::current_exception());
    }
    job_.writesHeld = false;
    announceChange();
    while (true) {
      if (progress) reportProgress(lock, progress);
      const Task task = takeTask(kCaller);
      if (task.kind == Task::Kind::None) {
        if (finished()) break;
        awaitChange(lock, kCaller);
        continue;
      }
      perform(lock, task, kCaller);
    }
    const formats::RecordTally tally = job_.tally;
    const std::exception_ptr error = std::exchange(error_, nullptr);
    job_ = {};
    for (Slot& slot : slots_) slot = Slot{slot.text};
    if (error) std::rethrow_exception(error);
    return tally;
  }

 private:
  // Which thread: the calling thread is 0, the helpers 1 and on.
  using Who = std::size_t;
  static constexpr Who kCaller = 0;
  enum class SlotState { Free, Formatting, Formatted, Writing };

  struct Slot {
    char* text = nullptr;
    SlotState state = SlotState::Free;
    std::uint64_t block = 0;  // its place in the file, counting from 0
    std::size_t records = 0;
    std::size_t size = 0;
  };

  struct Conversion {
    recorder::RecordSource* reader = nullptr;  // null while no conversion runs
    files::ByteSink* out = nullptr;
    const formats::RecordFormat* format = nullptr;
    std::uint64_t blocksRead = 0;     // the next block to read is this one
    std::uint64_t blocksWritten = 0;  // the next block to write is this one
    bool inputEnded = false;
    int busy = 0;  // tasks being performed
    formats::RecordTally tally;
    // The records written up to the end of each block written, in order,
    // and how many of these the calling thread has reported.
    std::vector<std::uint64_t> writtenSoFar;
    std::size_t reported = 0;
    // With progress reported, reading stays within kSlots blocks of what has
    // been reported, so that the work never runs far ahead of what the caller
    // has been told: its progress function sees the file at most that far read.
    bool reporting = false;
    bool writesHeld = false;  // until what comes before the blocks is written
    int missedTurns = 0;      // watches in a row for a turn to write that ran out (awaitChange)
  };

  struct Task {
    enum class Kind { None, Format, Write } kind = Kind::None;
    Slot* slot = nullptr;
  };

  // Calls progress once for each block written since the last call, with
  // the records written up to its end: the calling thread reports what
  // either thread wrote. REQUIRES: mutex_ held.
  void reportProgress(std::unique_lock<std::mutex>& lock, const ProgressFn& progress) {
    while (!error_ && job_.reported < job_.writtenSoFar.size()) {
      const std::uint64_t done = job_.writtenSoFar[job_.reported++];
      // Read under the lock, as a stream's blocks are.
      const std::uint64_t total = job_.reader->expectedRecords();
      lock.unlock();
      try {
        progress(done, total);
      } catch (...) {
        lock.lock();
        fail(std::current_exception());
        return;
      }
      lock.lock();
      announceChange();  // reading may go on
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
    if (job_.reader->isStream()) {
      if (who != kCaller) return takeWrite();
      const Task task = takeFormat();
      return task.kind == Task::Kind::None ? takeWrite() : task;
    }
    // A thread writes the block it formatted before it takes another:
    // formatting another would push that block's text out of the cache.
    Slot& own = ownSlot(who);
    if (own.state == SlotState::Formatted) {
      return own.block == job_.blocksWritten ? takeWrite() : Task{};
    }
    return own.state == SlotState::Free ? takeFormat(own) : Task{};
  }

  // From a file each thread formats into a slot of its own, the one of its
  // number, which lies in memory beside its block of records (PipelineBuffers).
  Slot& ownSlot(Who who) { return slots_[who]; }

  // The next block to write, once it is formatted. REQUIRES: mutex_ held.
  Task takeWrite() {
    if (writing_ || job_.writesHeld) return {};
    for (Slot& slot : slots_) {
      if (slot.state == SlotState::Formatted && slot.block == job_.blocksWritten) {
        writing_ = true;
        slot.state = SlotState::Writing;
        ++job_.busy;
        return {Task::Kind::Write, &slot};
      }
    }
    return {};
  }

  // The next block to format, into slot. REQUIRES: mutex_ held, slot free.
  Task takeFormat(Slot& slot) {
    if (job_.inputEnded) return {};
    if (job_.reporting && job_.blocksRead >= job_.reported + tuning_.streamSlots) return {};
    slot.state = SlotState::Formatting;
    ++job_.busy;
    return {Task::Kind::Format, &slot};
  }

  // The same into any free slot.
  Task takeFormat() {
    for (std::size_t i = 0; i < tuning_.streamSlots; ++i) {
      if (slots_[i].state == SlotState::Free) return takeFormat(slots_[i]);
    }
    return {};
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
        formatBlock(lock, slot, who);
      }
    } catch (...) {
      if (!lock.owns_lock()) lock.lock();
      if (task.kind == Task::Kind::Write) writing_ = false;
      fail(std::current_exception());
    }
    --job_.busy;
    announceChange();
  }

  // Takes the next block (blocks are taken in file order, so under the lock)
  // and reads and formats it into slot, without the lock; a stream's block
  // is read under it.
  void formatBlock(std::unique_lock<std::mutex>& lock, Slot& slot, Who who) {
    std::uint8_t* const records = records_[who];
    recorder::RecordSource& reader = *job_.reader;
    recorder::RecordSource::RecordRange range;
    if (reader.isStream()) {
      range.count = reader.readRecords(records, kRecordsPerBlock);
    } else {
      range = reader.takeRecords(kRecordsPerBlock);
    }
    if (range.count == 0) {
      job_.inputEnded = true;
      slot.state = SlotState::Free;
      return;
    }
    slot.block = job_.blocksRead++;
    lock.unlock();
    if (!reader.isStream()) reader.readRange(range, records);
    formats::RecordTally tally;
    char* const end = job_.format->formatRecords(records, range.count, slot.text, tally);
    lock.lock();
    slot.size = static_cast<std::size_t>(end - slot.text);
    slot.records = range.count;
    slot.state = SlotState::Formatted;
    job_.tally += tally;
  }

  // Records the first error; later tasks are not taken, and the blocks not
  // yet written are dropped. REQUIRES: mutex_ held.
  void fail(std::exception_ptr error) {
    if (!error_) error_ = error;
  }

  // Wakes the other threads to look for a task. REQUIRES: mutex_ held.
  void announceChange() {
    changes_.fetch_add(1, std::memory_order_release);
    changed_.notify_all();
  }

  // Waits until another thread announces a change. A thread holding a
  // formatted block watches for it for a while first: its turn comes within
  // the other's write (sleeping instead took a fifth longer: bench/README.md).
  // Not where this process has one processor only, and not for the rest of a
  // conversion where several watches in a row have run out during a write
  // (one alone is a write held up once: a fresh page, the processor lent to
  // the system): then another program or the system's write-back has the
  // writer's processor, or the writes wait for a slow disk, and watching
  // would only take time from the writer. A watch that
  // runs out while nothing is written returns to be watched again: sleeping
  // then, and being woken a millisecond late by a processor the host had
  // idle, held up every later turn too. Meanwhile the watching thread offers
  // its processor to any thread waiting for it.
  // REQUIRES: mutex_ held.
  void awaitChange(std::unique_lock<std::mutex>& lock, Who who) {
    if (watchTurns_ && job_.reader != nullptr && !job_.reader->isStream() &&
        ownSlot(who).state == SlotState::Formatted && job_.missedTurns < kMostMissedTurns) {
      const std::uint64_t seen = changes_.load(std::memory_order_relaxed);
      lock.unlock();
      const auto unchanged = [&] { return changes_.load(std::memory_order_acquire) == seen; };
      const auto until = std::chrono::steady_clock::now() + kWatchLimit;
      while (unchanged() && std::chrono::steady_clock::now() < until) {
        for (int i = 0; i < 32 && unchanged(); ++i) pauseProcessor();
        std::this_thread::yield();
      }
      lock.lock();
      // Every change is announced under the lock: none is missed between here and the wait.
      if (changes_.load(std::memory_order_relaxed) != seen) {
        job_.missedTurns = 0;
        return;
      }
      // No block is being written: one before this is still read or
      // formatted (a fresh page, a slow copy), and its thread is soon done.
      if (!writing_) return;
      ++job_.missedTurns;
    }
    changed_.wait(lock);
  }

  // Keeps the calling thread to its share of the processors while it lives.
  std::optional<files::ProcessorShare> shareFor(Who who) const {
    if (!tuning_.processorShares) return std::nullopt;
    return std::optional<files::ProcessorShare>(std::in_place, who, threads_);
  }

  void helperRun(Who who) {
    const auto share = shareFor(who);
    std::unique_lock lock(mutex_);
    while (!stopping_) {
      const Task task = takeTask(who);
      if (task.kind == Task::Kind::None) {
        awaitChange(lock, who);
        continue;
      }
      perform(lock, task, who);
    }
  }

  // Several times a block's usual write (about 0.2 ms), so that a turn is
  // rarely missed but by a writer that is held up.
  static constexpr std::chrono::microseconds kWatchLimit{500};
  static constexpr int kMostMissedTurns = 8;

  const std::array<std::uint8_t*, kMostThreads> records_;
  const std::size_t threads_;
  const PipelineTuning tuning_;
  const bool watchTurns_;
  std::array<Slot, kSlots> slots_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::atomic<std::uint64_t> changes_{0};  // announced changes, read also without the lock
  Conversion job_;
  bool writing_ = false;  // a block is being written (one at a time, in order)
  bool stopping_ = false;
  std::exception_ptr error_;
  std::vector<std::thread> helpers_;  // started once the state above is ready
};

}  // namespace

std::unique_ptr<BlockLoop> startBlockPipeline(const PipelineBuffers& buffers, std::size_t threads,
                                              const PipelineTuning& tuning) {
  return std::make_unique<BlockPipeline>(buffers, threads, tuning);
}

}  // namespace convert
