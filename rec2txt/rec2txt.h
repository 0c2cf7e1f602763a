// rec2txt: converts recorder files to text from the command line.
#ifndef REC2TXT_REC2TXT_H_
#define REC2TXT_REC2TXT_H_

namespace rec2txt {

enum ExitStatus : int {
  kAllConverted = 0,
  // a file could not be converted, or its output was left alone; or standard
  // output or standard error could not be written
  kSomeFailed = 1,
  kUsageError = 2,
};

// The whole program but for closing standard output; main() calls this, then
// closeStandardOutput(). Descriptors 0, 1 and 2 that were closed are
// /dev/null from here on.
int run(int argc, char** argv);

// At the program's end: closes standard output, and returns status, or
// kSomeFailed where it was kAllConverted and what was written there was not
// all stored (said on standard error).
int closeStandardOutput(int status);

}  // namespace rec2txt

#endif  // REC2TXT_REC2TXT_H_
