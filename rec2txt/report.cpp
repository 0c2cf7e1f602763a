#include "rec2txt/report.h"

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <system_error>
#include <utility>

#include "files/path_text.h"
#include "files/quoting.h"
#include "files/standard_streams.h"
#include "recorder/layout.h"

namespace rec2txt {
namespace {

namespace fs = std::filesystem;
using files::quotedPath;
using Status = Outcome::Status;

// Only exactly 1 takes the singular, so 0 gives "0 records".
std::string counted(std::uint64_t n, const char* singular, const char* plural) {
  return std::to_string(n) + " " + (n == 1 ? singular : plural);
}

std::string samplesText(std::uint64_t n) {
  return counted(n, "sample without value", "samples without value");
}

std::string invalidText(std::uint64_t n) {
  return counted(n, "invalid timestamp", "invalid timestamps");
}

std::string outputName(const Job& job) {
  return job.output == kStandardOutput ? std::string("standard output")
                                       : files::shownPath(job.output);
}

// "a.rec -> a.csv: 2000 records, 3 samples without value, 0 invalid timestamps"
std::string summaryLine(const Job& job, const convert::ConversionSummary& summary) {
  const formats::RecordTally& tally = summary.tally;
  const bool leftOut =
      tally.written != summary.recordsRead;  // only a time range leaves records out
  std::string line = inputName(job) + " -> " + outputName(job) + ": " +
                     counted(tally.written, "record", "records") + ", " +
                     samplesText(tally.samplesWithoutValue) + ", " +
                     invalidText(tally.invalidTimestamps);
  if (leftOut) {
    line += " (left out), " + std::to_string(tally.outsideRange) + " outside the time range";
  }
  return line + "\n";
}

// The input as a warning names it: quoted, or 'standard input'.
std::string inputOf(const Job& job) {
  return job.stream && job.input == kStandardInput ? files::quotedName("standard input")
                                                   : quotedPath(job.input);
}

// What a file that starts as a compressed one does not start with: its
// name's suffix, which reads it through the decompressor; extracting it from
// an archive; decompressing a stream, which has no name to change.
std::string signatureAdvice(const Job& job, const recorder::CompressedFormat& format) {
  if (format.suffix.empty()) return "extract the recorder file from it to read it";
  if (job.stream) return "decompress it first to read its records";
  fs::path renamed = job.input;
  renamed += std::string(format.suffix);
  return "rename it to " + quotedPath(renamed) + " to read it decompressed";
}

std::string warningsFor(const Job& job, const convert::ConversionSummary& summary) {
  std::string text;
  if (summary.signature != nullptr) {
    const recorder::CompressedFormat& format = *summary.signature;
    text += "rec2txt: warning: " + inputOf(job) + ": looks " +
            (format.suffix.empty() ? "like " : "") + format.description() + "; " +
            signatureAdvice(job, format) + "\n";
  }
  if (summary.trailingBytes != 0) {
    text += "rec2txt: warning: " + inputOf(job) + ": " +
            counted(summary.trailingBytes, "byte", "bytes") +
            " after the last whole record ignored; the file may be cut off\n";
  }
  if (summary.missingHeaderBytes != 0) {
    text += "rec2txt: warning: " + inputOf(job) + ": " +
            std::to_string(summary.missingHeaderBytes) + " of the " +
            std::to_string(recorder::kHeaderSize) +
            " header bytes missing, shown as 0; the file may be cut off\n";
  }
  return text;
}

// The names of Status in JSON, in its order.
constexpr const char* kStatusNames[] = {"converted", "up-to-date", "skipped", "failed"};

// The enum value is the index, so a new Status needs its name at the same position in
// kStatusNames, whose length also sizes Totals::byStatus.
const char* statusName(Status status) { return kStatusNames[static_cast<std::size_t>(status)]; }

struct Totals {
  std::uint64_t files = 0;
  std::uint64_t byStatus[std::size(kStatusNames)] = {};
  std::uint64_t recordsRead = 0;
  formats::RecordTally tally;
  std::uint64_t filesWithTrailingBytes = 0;

  std::uint64_t count(Status status) const { return byStatus[static_cast<std::size_t>(status)]; }

  // Every outcome counts as a file and under its status, but only a converted one has a summary
  // worth adding.
  void add(const Outcome& outcome) {
    ++files;
    ++byStatus[static_cast<std::size_t>(outcome.status)];
    if (outcome.status != Status::Converted) return;
    const auto& s = outcome.summary;
    recordsRead += s.recordsRead;
    tally += s.tally;
    // A file is counted once, whether its header or its last record is incomplete.
    filesWithTrailingBytes += s.trailingBytes != 0 || s.missingHeaderBytes != 0 ? 1 : 0;
  }
};

std::string totalLine(const Totals& t) {
  std::string line = "total: " + std::to_string(t.count(Status::Converted)) + " of " +
                     counted(t.files, "file", "files") + " converted" +
                     (t.count(Status::UpToDate) == 0
                          ? std::string()
                          : ", " + std::to_string(t.count(Status::UpToDate)) + " up to date") +
                     "; " + counted(t.tally.written, "record", "records") + ", " +
                     samplesText(t.tally.samplesWithoutValue) + ", " +
                     invalidText(t.tally.invalidTimestamps);
  if (t.tally.written != t.recordsRead) {
    line += " (left out), " + std::to_string(t.tally.outsideRange) + " outside the time range";
  }
  if (t.filesWithTrailingBytes != 0) {
    line += "; " + counted(t.filesWithTrailingBytes, "file", "files") + " may be cut off";
  }
  return line + "\n";
}

using Json = nlohmann::ordered_json;

// A file name under key. JSON text is UTF-8, and a name can be any bytes: a
// name that is not UTF-8 has each byte that is no part of a UTF-8 sequence
// shown as U+FFFD under key, and all its bytes in hexadecimal under
// key + "_bytes", from which the name is recovered exactly
// (Python: os.fsdecode(bytes.fromhex(entry["input_bytes"]))).
void putName(Json& entry, const std::string& key, const std::string& name) {
  entry[key] = name;  // replaced when the document is written
  if (files::isValidUtf8(name)) return;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (const unsigned char byte : name) {
    hex += kHex[byte >> 4];
    hex += kHex[byte & 15];
  }
  entry[key + "_bytes"] = hex;
}

// What a file's entry and the total both count of the records.
void putRecordCounts(Json& object, std::uint64_t recordsRead, const formats::RecordTally& tally) {
  object["records_read"] = recordsRead;
  object["records_written"] = tally.written;
  object["samples_without_value"] = tally.samplesWithoutValue;
  object["invalid_timestamps"] = tally.invalidTimestamps;
  object["outside_range"] = tally.outsideRange;
}

Json jsonEntry(const Job& job, const Outcome& outcome) {
  Json entry = Json::object();
  putName(entry, "input", files::messageTextOf(job.input));
  if (job.output.empty()) {
    entry["output"] = nullptr;
  } else {
    putName(entry, "output", files::messageTextOf(job.output));
  }
  entry["status"] = statusName(outcome.status);
  if (outcome.status == Status::Skipped || outcome.status == Status::Failed) {
    entry["error"] = outcome.error;
  }
  if (outcome.status != Status::Converted) return entry;
  const auto& s = outcome.summary;
  putRecordCounts(entry, s.recordsRead, s.tally);
  entry["trailing_bytes"] = s.trailingBytes;
  entry["missing_header_bytes"] = s.missingHeaderBytes;
  if (s.signature != nullptr) {
    entry["signature"] = std::string(s.signature->name);
  } else {
    entry["signature"] = nullptr;
  }
  return entry;
}

std::string jsonDocument(const std::vector<Job>& jobs,
                         const std::vector<std::optional<Outcome>>& outcomes) {
  Json files = Json::array();
  Totals totals;
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    // Dereferenced unchecked, so every job must have its outcome before the document is made.
    totals.add(*outcomes[i]);
    files.push_back(jsonEntry(jobs[i], *outcomes[i]));
  }
  Json total = Json::object();
  total["files"] = totals.files;
  total["converted"] = totals.count(Status::Converted);
  total["up_to_date"] = totals.count(Status::UpToDate);
  total["skipped"] = totals.count(Status::Skipped);
  total["failed"] = totals.count(Status::Failed);
  putRecordCounts(total, totals.recordsRead, totals.tally);
  total["files_cut_off"] = totals.filesWithTrailingBytes;
  Json document = Json::object();
  document["files"] = std::move(files);
  document["total"] = std::move(total);
  // With the replace handler, bytes that are not UTF-8 become U+FFFD; the default handler would
  // throw on them, and an error text can hold such a name too.
  return document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace

std::string readableSize(std::uint64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " B";
  static constexpr const char* kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  double size = static_cast<double>(bytes) / 1024;
  std::size_t unit = 0;
  // 1023.95 KiB and more would print as "1024.0 KiB": that is 1.0 MiB.
  for (; size >= 1023.95 && unit + 1 < std::size(kUnits); ++unit) size /= 1024;
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", size, kUnits[unit]);
  return text;
}

Reporter::Reporter(const std::vector<Job>& jobs, SummaryStyle style, Progress progress,
                   Detail detail)
    : jobs_(jobs),
      style_(style),
      progress_(progress),
      detail_(style == SummaryStyle::Text ? detail : Detail::None),
      sizes_(jobs.size()),
      shareDone_(std::make_unique<std::atomic<double>[]>(jobs.size())),
      recordsDone_(std::make_unique<std::atomic<std::uint64_t>[]>(jobs.size())),
      outcomes_(jobs.size()) {
  if (progress_ == Progress::None) return;
  // The first of the lines only once the run has taken a while.
  if (progress_ == Progress::Lines) lastDrawn_ = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < jobs_.size(); ++i) {
    const Job& job = jobs_[i];
    if (job.disposition != Job::Disposition::Convert) continue;
    streaming_ = streaming_ || job.stream;
    std::error_code ignored;
    const auto size = fs::file_size(job.input, ignored);
    if (!ignored) sizes_[i] = size;
    totalSize_ += sizes_[i];
  }
}

// Removes a progress line still on the terminal when the Reporter goes without finish(), as when
// an exception unwinds past it.
Reporter::~Reporter() {
  std::lock_guard lock(mutex_);
  clearProgress();
}

convert::ProgressFn Reporter::progressFor(std::size_t index) {
  if (progress_ == Progress::None) return {};
  return [this, index](std::uint64_t done, std::uint64_t total) {
    recordsDone_[index].store(done, std::memory_order_relaxed);
    // A compressed file's total is an estimate that may move back: the
    // share shown never does. Each job reports from one thread at a time.
    const double share =
        total == 0 ? 0 : std::min(1.0, static_cast<double>(done) / static_cast<double>(total));
    if (share > shareDone_[index].load(std::memory_order_relaxed)) {
      shareDone_[index].store(share, std::memory_order_relaxed);
    }
    std::lock_guard lock(mutex_);
    drawProgress(false);
  };
}

void Reporter::finished(std::size_t index, Outcome outcome) {
  std::lock_guard lock(mutex_);
  outcomes_[index] = std::move(outcome);
  shareDone_[index].store(1, std::memory_order_relaxed);
  ++filesDone_;
  printReady();
  if (progress_ != Progress::None) drawProgress(true);
}

void Reporter::printReady() {
  for (; printed_ < outcomes_.size() && outcomes_[printed_]; ++printed_) {
    const Job& job = jobs_[printed_];
    const Outcome& outcome = *outcomes_[printed_];
    std::string text;
    if (outcome.status == Status::Skipped || outcome.status == Status::Failed) {
      text = "rec2txt: error: " + outcome.error + "\n";
    } else if (outcome.status == Status::UpToDate) {
      if (detail_ == Detail::All)
        text = inputName(job) + " -> " + outputName(job) + ": up to date\n";
    } else {
      if (detail_ != Detail::None) text = summaryLine(job, outcome.summary);
      text += warningsFor(job, outcome.summary);
    }
    print(text);
  }
}

void Reporter::print(const std::string& text) {
  if (text.empty()) return;
  clearProgress();
  files::writeStandard(files::StandardStream::Error, text);
}

void Reporter::finish() {
  std::lock_guard lock(mutex_);
  clearProgress();
  if (style_ == SummaryStyle::Json) {
    files::writeStandard(files::StandardStream::Output, jsonDocument(jobs_, outcomes_));
    return;
  }
  // The line of a single file says all a total would.
  if (detail_ == Detail::None || jobs_.size() < 2) return;
  Totals totals;
  for (const auto& outcome : outcomes_) totals.add(*outcome);
  if (detail_ == Detail::Converted && totals.count(Status::UpToDate) == totals.files) return;
  print(totalLine(totals));
}

bool Reporter::nothingFailed() const {
  return std::all_of(outcomes_.begin(), outcomes_.end(), [](const std::optional<Outcome>& outcome) {
    return outcome && (outcome->status == Status::Converted || outcome->status == Status::UpToDate);
  });
}

// How far the run has come, so that a long run shows it is moving without
// being slowed down. A terminal that redraws a line has one line redrawn at
// most ten times a second. A dumb one would show the escapes that redraw it
// as text, and an editor's shell buffer keeps every line written to it: it
// is given a whole line every five seconds instead, which scrolls as a log
// does, and a short run shows none.
void Reporter::drawProgress(bool force) {
  const auto now = std::chrono::steady_clock::now();
  if (progress_ == Progress::Lines) {
    if (now - lastDrawn_ < std::chrono::seconds(5)) return;
  } else if (!force && progressShown_ && now - lastDrawn_ < std::chrono::milliseconds(100)) {
    return;
  }
  if (filesDone_ == jobs_.size()) return;
  lastDrawn_ = now;
  std::string line = progressLine();
  if (progress_ == Progress::Redrawn) {
    files::redrawTerminalLine(files::StandardStream::Error, line);
    progressShown_ = true;
  } else if (line != lastLine_) {
    files::writeStandard(files::StandardStream::Error, line + "\n");
    lastLine_ = std::move(line);
  }
}

// "12% A.REC" for one file, " 40% of 7 files, 2 done" for several. Each file
// counts by its size (a compressed file's share of it the converter
// estimates). A stream's size is
// known only at its end, so with one the line counts records and the bytes
// read instead: "5000 records, 136.7 KiB: standard input".
std::string Reporter::progressLine() const {
  std::string line;
  if (streaming_) {
    std::uint64_t done = 0;
    for (std::size_t i = 0; i < jobs_.size(); ++i)
      done += recordsDone_[i].load(std::memory_order_relaxed);
    line += counted(done, "record", "records") + ", " +
            readableSize(recorder::kHeaderSize + done * recorder::kRecordSize);
  } else {
    double done = 0;
    for (std::size_t i = 0; i < jobs_.size(); ++i) {
      done += shareDone_[i].load(std::memory_order_relaxed) * static_cast<double>(sizes_[i]);
    }
    const unsigned percent =
        totalSize_ == 0
            ? 100
            : std::min(100u, static_cast<unsigned>(done * 100 / static_cast<double>(totalSize_)));
    char text[8];
    std::snprintf(text, sizeof text, "%3u%%", percent);
    line += text;
  }
  if (jobs_.size() == 1) {
    line += (streaming_ ? ": " : " ") + inputName(jobs_[0]);
  } else {
    line +=
        " of " + std::to_string(jobs_.size()) + " files, " + std::to_string(filesDone_) + " done";
  }
  return line;
}

void Reporter::clearProgress() {
  if (progressShown_) files::redrawTerminalLine(files::StandardStream::Error, "");
  progressShown_ = false;
}

}  // namespace rec2txt
