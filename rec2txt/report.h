// What a run tells its user on standard error: progress on a terminal, one
// summary per file and a total, or the same as JSON on standard output.
// Conversions report from several threads; every message is printed whole,
// and the files' messages come in the order of the jobs whatever order the
// conversions finish in, so a parallel run reads like a serial one.
#ifndef REC2TXT_REPORT_H_
#define REC2TXT_REPORT_H_

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "convert/converter.h"
#include "rec2txt/options.h"
#include "rec2txt/plan.h"

namespace rec2txt {

struct Outcome {
  enum class Status { Converted, UpToDate, Skipped, Failed };
  Status status = Status::Converted;
  std::string error;                   // for Skipped and Failed
  convert::ConversionSummary summary;  // for Converted
};

// A size as the progress line shows it, in binary units with one decimal as
// dd status=progress and ls -h show theirs: "512 B", "12.3 MiB".
std::string readableSize(std::uint64_t bytes);

class Reporter {
 public:
  // What the summary style Text prints on standard error besides errors
  // and warnings, which are always printed.
  enum class Detail {
    None,       // nothing else (--quiet)
    Converted,  // each converted file's summary, and a total for several files unless every
                // output was up to date: a run with nothing to do says nothing
    All,        // also each output found up to date, and the total whatever the run did
  };
  // How standard error shows the progress.
  enum class Progress {
    None,     // not at all: it is no terminal, or --quiet
    Redrawn,  // on one line redrawn in place, a few times a second
    Lines,    // in whole lines, seldom, on a terminal that cannot redraw a line (a dumb one)
  };
  Reporter(const std::vector<Job>& jobs, SummaryStyle style, Progress progress, Detail detail);
  ~Reporter();
  Reporter(const Reporter&) = delete;
  Reporter& operator=(const Reporter&) = delete;

  // Progress of jobs[index] while it converts; callable from any thread.
  convert::ProgressFn progressFor(std::size_t index);
  // Records how jobs[index] ended; callable from any thread, once per job.
  void finished(std::size_t index, Outcome outcome);
  // The total line or the JSON document, after every job has finished.
  void finish();
  // After finish(): whether every job was converted or up to date.
  bool nothingFailed() const;

 private:
  void printReady();                    // REQUIRES: mutex_ held
  void print(const std::string& text);  // REQUIRES: mutex_ held
  void drawProgress(bool force);        // REQUIRES: mutex_ held
  std::string progressLine() const;     // REQUIRES: mutex_ held
  void clearProgress();                 // REQUIRES: mutex_ held

  const std::vector<Job>& jobs_;
  const SummaryStyle style_;
  const Progress progress_;
  const Detail detail_;
  // Per job: its file's size when the run started (compressed or not), and
  // the share of it converted so far, from 0 to 1; their sum, to weigh each
  // file's share by its size.
  std::vector<std::uint64_t> sizes_;
  std::uint64_t totalSize_ = 0;
  std::unique_ptr<std::atomic<double>[]> shareDone_;
  bool streaming_ = false;  // some input is a stream, of a size not known beforehand
  std::unique_ptr<std::atomic<std::uint64_t>[]> recordsDone_;  // per job, for a stream's line

  std::mutex mutex_;
  std::vector<std::optional<Outcome>> outcomes_;
  std::size_t printed_ = 0;  // outcomes_[0, printed_) are printed
  std::size_t filesDone_ = 0;
  bool progressShown_ = false;
  std::chrono::steady_clock::time_point lastDrawn_{};
  std::string lastLine_;  // the last of Progress::Lines, not repeated
};

}  // namespace rec2txt

#endif  // REC2TXT_REPORT_H_
