// The files a run converts and where each output goes, decided before any is
// written, so that conversions can then run in parallel without meeting.
#ifndef REC2TXT_PLAN_H_
#define REC2TXT_PLAN_H_

#include <filesystem>
#include <string>
#include <vector>

#include "rec2txt/options.h"

namespace rec2txt {

class PlanSystem;

// Where a file is found or goes: a folder named on the command line (root,
// reached as the path gives it, links and all), the folders below it
// (below, relative, entered without following any link, so that a folder
// swapped for a link meanwhile cannot lead a read or a write out of the
// tree), and its name there.
struct Place {
  std::filesystem::path root;
  std::filesystem::path below;
  std::string name;
};

struct Job {
  // What the run does with the job, decided before anything is written.
  enum class Disposition {
    Convert,   // convert it (which may still fail, on reading or writing)
    UpToDate,  // with --update: its output is not older than it, so is left as it is
    Skip,      // its output is left alone: it exists, is an input, or is claimed; or the
               // entry found in a folder is no file that can be read (a FIFO, a device...)
    Fail,      // there is nothing to convert: a folder without recorder files, or unreadable
  };

  std::filesystem::path input;   // kStandardInput for standard input
  std::filesystem::path output;  // kStandardOutput for standard output; empty when none
  Disposition disposition = Disposition::Convert;
  std::string problem;  // why it is skipped or fails; empty otherwise
  bool stream = false;  // read to its end as a stream: standard input, a FIFO
  // Where the input is, for one that is no stream. Its name is followed
  // when it is a link only if the input was named on the command line, or
  // the link is the user's own or root's.
  Place from;
  bool named = false;  // the input was named on the command line
  // Where the output goes unless -o names it: in the input's own folder
  // (reached through the same handle), or under --output-dir, whose folders
  // below (mirroring the input's) are made as needed.
  Place to;
  bool besideInput = false;
};

// One job per input file and per recorder file (*.rec in any case, and
// *.rec.gz and the other compressed ones: isRecorderFileName) found in an
// input directory (its whole tree with options.recursive), in command-line
// order and, inside a directory, in name order. A job whose output exists
// (without --force or --update), is an input of this run, or is claimed by an
// earlier job is skipped; so is a *.rec entry of a folder that is no regular
// file (a FIFO, a device, a socket, a link to nothing), or a link of another
// user (see files::untrustedLinkReason). With --update, an
// output not older than its input is up to date. An output that is a link of
// another user, or a link to nothing, fails with the reason, also with
// --force. An input or an output by a name the system keeps no file by
// (Windows: a device's, PlanSystem::unusableNameReason) fails as that, with
// --force too. A directory holding no
// recorder file fails, and so does each folder that cannot be searched, by its
// own name, while the rest of its tree is still converted. Either carries its
// problem. With options.output set the one input is taken as a file, whatever
// it is; "-" is standard input, and with options.fifo a FIFO named as a FILE
// is read as a stream too.
std::vector<Job> planJobs(const Options& options);
// The same over system (plan_system.h), of which all it asks is asked:
// planJobs(options) plans over the file layer's.
std::vector<Job> planJobs(const Options& options, const PlanSystem& system);

// Whether name ends in ".rec" in any case, or in ".rec" and the suffix of
// a compressed format (recorder/compression.h: ".rec.gz", ".REC.XZ", ...).
bool isRecorderFileName(const std::filesystem::path& name);

// How messages name a job's input: "standard input" for "-".
std::string inputName(const Job& job);

// Why an output that exists is left alone without --force, whether it was
// there when the run was planned or appeared while its input was converted:
// type is what is there (links followed). --force is offered only where it
// would help: it replaces regular files alone.
std::string existingOutputProblem(const std::filesystem::path& output,
                                  std::filesystem::file_type type);

}  // namespace rec2txt

#endif  // REC2TXT_PLAN_H_
