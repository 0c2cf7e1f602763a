// rec2txt: converts recorder files to text from the command line.
#ifndef REC2TXT_REC2TXT_H_
#define REC2TXT_REC2TXT_H_

namespace rec2txt {

enum ExitStatus : int {
  kAllConverted = 0,
  kSomeFailed = 1,  // a file could not be converted, or its output was left alone
  kUsageError = 2,
};

// The whole program; main() only calls this.
int run(int argc, char** argv);

}  // namespace rec2txt

#endif  // REC2TXT_REC2TXT_H_
