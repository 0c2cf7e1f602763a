// Files that a run would both read and write by way of a standard stream: an
// output that is the file on standard input while that is read, an input
// that is the file on standard output while the text or the JSON document
// goes there; and standard streams a job would use that were closed.
// Reading a file while writing it gives a mix of its old bytes and its own
// text, without end where its text is appended to what is still being read,
// so such a job is refused before anything is written, as cat refuses
// "input file is output file".
#ifndef REC2TXT_STANDARD_STREAM_FILES_H_
#define REC2TXT_STANDARD_STREAM_FILES_H_

#include <cstddef>
#include <string>
#include <vector>

#include "rec2txt/options.h"
#include "rec2txt/plan.h"

namespace rec2txt {

struct Refusal {
  std::size_t job;      // its index among the jobs
  std::string problem;  // why, naming the file
};

// The jobs to convert that would read or write a regular file that is on
// standard input or standard output, or use one of them closed, with why; in
// the order of the jobs.
// Files are compared by device and inode, so every spelling of one is found.
std::vector<Refusal> standardStreamRefusals(const std::vector<Job>& jobs, const Options& options);

// jobs, each one that standardStreamRefusals() names failing with its problem.
std::vector<Job> withStandardStreamsRefused(std::vector<Job> jobs, const Options& options);

}  // namespace rec2txt

#endif  // REC2TXT_STANDARD_STREAM_FILES_H_
