// Running what the command line asked for: planning the jobs, converting them
// on several threads and reporting how each ended.
#ifndef REC2TXT_RUN_JOBS_H_
#define REC2TXT_RUN_JOBS_H_

#include "rec2txt/options.h"
#include "rec2txt/rec2txt.h"

namespace rec2txt {

// Converts every input of options; kAllConverted or kSomeFailed.
ExitStatus convertAll(const Options& options);

}  // namespace rec2txt

#endif  // REC2TXT_RUN_JOBS_H_
