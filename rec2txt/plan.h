// The files a run converts and where each output goes, decided before any is
// written, so that conversions can then run in parallel without meeting.
#ifndef REC2TXT_PLAN_H_
#define REC2TXT_PLAN_H_

#include <filesystem>
#include <string>
#include <vector>

#include "rec2txt/options.h"

namespace rec2txt {

struct Job {
  // What the run does with the job, decided before anything is written.
  enum class Disposition {
    Convert,  // convert it (which may still fail, on reading or writing)
    Skip,     // its output is left alone: it exists, is an input, or is claimed
    Fail,     // there is nothing to convert: a directory without recorder files, or unreadable
  };

  std::filesystem::path input;
  std::filesystem::path output;  // kStandardOutput for standard output; empty when none
  Disposition disposition = Disposition::Convert;
  std::string problem;           // why it is skipped or fails; empty when converted
  bool makeFolders = false;      // the output's folder mirrors the input's under --output-dir
};

// One job per input file and per recorder file (*.rec in any case) found in an
// input directory (its whole tree with options.recursive), in command-line
// order and, inside a directory, in name order. A job whose output exists
// (without --force), is an input of this run, or is claimed by an earlier job
// is skipped; a directory holding no recorder file, or that cannot be
// searched, fails. Either carries its problem. With
// options.output set the one input is taken as a file, whatever it is.
std::vector<Job> planJobs(const Options& options);

// Whether name ends in ".rec" in any case.
bool isRecorderFileName(const std::filesystem::path& name);

}  // namespace rec2txt

#endif  // REC2TXT_PLAN_H_
