#include "rec2txt/report.h"

#include <algorithm>
#include <cstdio>
#include <system_error>
#include <utility>

#include "recorder/layout.h"

namespace rec2txt {
namespace {

namespace fs = std::filesystem;
using Status = Outcome::Status;

std::string counted(std::uint64_t n, const char* singular, const char* plural) {
  return std::to_string(n) + " " + (n == 1 ? singular : plural);
}

std::string samplesText(std::uint64_t n) {
  return counted(n, "sample without value", "samples without value");
}

std::string invalidText(std::uint64_t n) {
  return counted(n, "invalid timestamp", "invalid timestamps");
}

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// "a.rec -> a.csv: 2000 records, 3 samples without value, 0 invalid timestamps"
std::string summaryLine(const Job& job, const recorder::ConversionSummary& summary) {
  const recorder::RecordTally& tally = summary.tally;
  const bool leftOut =
      tally.written != summary.recordsRead;  // only a time range leaves records out
  const std::string output =
      job.output == kStandardOutput ? std::string("standard output") : job.output.string();
  std::string line =
      job.input.string() + " -> " + output + ": " + counted(tally.written, "record", "records") +
      ", " + samplesText(tally.samplesWithoutValue) + ", " + invalidText(tally.invalidTimestamps);
  if (leftOut) {
    line += " (left out), " + std::to_string(tally.outsideRange) + " outside the time range";
  }
  return line + "\n";
}

std::string warningsFor(const Job& job, const recorder::ConversionSummary& summary) {
  std::string text;
  if (summary.trailingBytes != 0) {
    text += "rec2txt: warning: " + quoted(job.input) + ": " +
            counted(summary.trailingBytes, "byte", "bytes") +
            " after the last whole record ignored; the file may be cut off\n";
  }
  if (summary.missingHeaderBytes != 0) {
    text += "rec2txt: warning: " + quoted(job.input) + ": " +
            std::to_string(summary.missingHeaderBytes) + " of the " +
            std::to_string(recorder::kHeaderSize) +
            " header bytes missing, shown as 0; the file may be cut off\n";
  }
  return text;
}

std::string jsonString(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
          out += escaped;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

const char* statusName(Status status) {
  switch (status) {
    case Status::Converted:
      return "converted";
    case Status::Failed:
      return "failed";
    case Status::Skipped:
      return "skipped";
  }
  return "failed";
}

struct Totals {
  std::uint64_t files = 0;
  std::uint64_t converted = 0;
  std::uint64_t recordsRead = 0;
  recorder::RecordTally tally;
  std::uint64_t filesWithTrailingBytes = 0;

  void add(const Outcome& outcome) {
    ++files;
    if (outcome.status != Status::Converted) return;
    ++converted;
    const auto& s = outcome.summary;
    recordsRead += s.recordsRead;
    tally.written += s.tally.written;
    tally.samplesWithoutValue += s.tally.samplesWithoutValue;
    tally.invalidTimestamps += s.tally.invalidTimestamps;
    tally.outsideRange += s.tally.outsideRange;
    filesWithTrailingBytes += s.trailingBytes != 0 || s.missingHeaderBytes != 0 ? 1 : 0;
  }
};

std::string totalLine(const Totals& t) {
  std::string line =
      "total: " + std::to_string(t.converted) + " of " + counted(t.files, "file", "files") +
      " converted; " + counted(t.tally.written, "record", "records") + ", " +
      samplesText(t.tally.samplesWithoutValue) + ", " + invalidText(t.tally.invalidTimestamps);
  if (t.tally.written != t.recordsRead) {
    line += " (left out), " + std::to_string(t.tally.outsideRange) + " outside the time range";
  }
  if (t.filesWithTrailingBytes != 0) {
    line += "; " + counted(t.filesWithTrailingBytes, "file", "files") + " may be cut off";
  }
  return line + "\n";
}

std::string jsonDocument(const std::vector<Job>& jobs,
                         const std::vector<std::optional<Outcome>>& outcomes) {
  std::string json = "{\n  \"files\": [";
  Totals totals;
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    const Outcome& outcome = *outcomes[i];
    totals.add(outcome);
    json += i == 0 ? "\n    {" : ",\n    {";
    json += "\"input\": " + jsonString(jobs[i].input.string());
    json += ", \"output\": ";
    json += jobs[i].output.empty() ? "null" : jsonString(jobs[i].output.string());
    json += ", \"status\": \"" + std::string(statusName(outcome.status)) + "\"";
    if (outcome.status != Status::Converted) {
      json += ", \"error\": " + jsonString(outcome.error) + "}";
      continue;
    }
    const auto& s = outcome.summary;
    json += ", \"records_read\": " + std::to_string(s.recordsRead) +
            ", \"records_written\": " + std::to_string(s.tally.written) +
            ", \"samples_without_value\": " + std::to_string(s.tally.samplesWithoutValue) +
            ", \"invalid_timestamps\": " + std::to_string(s.tally.invalidTimestamps) +
            ", \"outside_range\": " + std::to_string(s.tally.outsideRange) +
            ", \"trailing_bytes\": " + std::to_string(s.trailingBytes) +
            ", \"missing_header_bytes\": " + std::to_string(s.missingHeaderBytes) + "}";
  }
  json += jobs.empty() ? "],\n" : "\n  ],\n";
  json += "  \"total\": {\"files\": " + std::to_string(totals.files) +
          ", \"converted\": " + std::to_string(totals.converted) +
          ", \"failed\": " + std::to_string(totals.files - totals.converted) +
          ", \"records_read\": " + std::to_string(totals.recordsRead) +
          ", \"records_written\": " + std::to_string(totals.tally.written) +
          ", \"samples_without_value\": " + std::to_string(totals.tally.samplesWithoutValue) +
          ", \"invalid_timestamps\": " + std::to_string(totals.tally.invalidTimestamps) +
          ", \"outside_range\": " + std::to_string(totals.tally.outsideRange) +
          ", \"files_cut_off\": " + std::to_string(totals.filesWithTrailingBytes) + "}\n}\n";
  return json;
}

}  // namespace

Reporter::Reporter(const std::vector<Job>& jobs, SummaryStyle style, bool progress, bool perFile)
    : jobs_(jobs),
      style_(style),
      progress_(progress),
      perFile_(perFile),
      recordsDone_(std::make_unique<std::atomic<std::uint64_t>[]>(jobs.size())),
      outcomes_(jobs.size()) {
  if (!progress_) return;
  for (const Job& job : jobs_) {
    std::error_code ignored;
    const auto size = fs::file_size(job.input, ignored);
    if (job.disposition == Job::Disposition::Convert && !ignored) totalRecords_ += recorder::RecordCount(size);
  }
}

Reporter::~Reporter() {
  std::lock_guard lock(mutex_);
  clearProgress();
}

recorder::ProgressFn Reporter::progressFor(std::size_t index) {
  if (!progress_) return {};
  return [this, index](std::uint64_t done, std::uint64_t) {
    recordsDone_[index].store(done, std::memory_order_relaxed);
    std::lock_guard lock(mutex_);
    drawProgress(false);
  };
}

void Reporter::finished(std::size_t index, Outcome outcome) {
  std::lock_guard lock(mutex_);
  outcomes_[index] = std::move(outcome);
  ++filesDone_;
  printReady();
  if (progress_) drawProgress(true);
}

void Reporter::printReady() {
  for (; printed_ < outcomes_.size() && outcomes_[printed_]; ++printed_) {
    const Job& job = jobs_[printed_];
    const Outcome& outcome = *outcomes_[printed_];
    std::string text;
    if (outcome.status != Status::Converted) {
      text = "rec2txt: error: " + outcome.error + "\n";
    } else {
      if (perFile_ && style_ == SummaryStyle::Text) text = summaryLine(job, outcome.summary);
      text += warningsFor(job, outcome.summary);
    }
    print(text);
  }
}

void Reporter::print(const std::string& text) {
  if (text.empty()) return;
  clearProgress();
  // One write, so that a message is never split by another's.
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

void Reporter::finish() {
  std::lock_guard lock(mutex_);
  clearProgress();
  if (style_ == SummaryStyle::Json) {
    const std::string json = jsonDocument(jobs_, outcomes_);
    std::fwrite(json.data(), 1, json.size(), stdout);
    std::fflush(stdout);
    return;
  }
  // The line of a single file says all a total would.
  if (!perFile_ || jobs_.size() < 2) return;
  Totals totals;
  for (const auto& outcome : outcomes_) totals.add(*outcome);
  print(totalLine(totals));
}

bool Reporter::allConverted() const {
  return std::all_of(outcomes_.begin(), outcomes_.end(), [](const std::optional<Outcome>& outcome) {
    return outcome && outcome->status == Status::Converted;
  });
}

// "12% A.REC" for one file, " 40% of 7 files, 2 done" for several, on one
// terminal line redrawn at most ten times a second, so that a long run shows
// it is moving without being slowed down.
void Reporter::drawProgress(bool force) {
  const auto now = std::chrono::steady_clock::now();
  if (!force && progressShown_ && now - lastDrawn_ < std::chrono::milliseconds(100)) return;
  if (filesDone_ == jobs_.size()) return;
  lastDrawn_ = now;
  std::uint64_t done = 0;
  for (std::size_t i = 0; i < jobs_.size(); ++i)
    done += recordsDone_[i].load(std::memory_order_relaxed);
  const unsigned percent = totalRecords_ == 0 || done >= totalRecords_
                               ? 100
                               : static_cast<unsigned>(done * 100 / totalRecords_);
  if (jobs_.size() == 1) {
    std::fprintf(stderr, "\r\033[K%3u%% %s", percent, jobs_[0].input.string().c_str());
  } else {
    std::fprintf(stderr, "\r\033[K%3u%% of %zu files, %zu done", percent, jobs_.size(), filesDone_);
  }
  std::fflush(stderr);
  progressShown_ = true;
}

void Reporter::clearProgress() {
  if (progressShown_) std::fprintf(stderr, "\r\033[K");
  progressShown_ = false;
}

}  // namespace rec2txt
