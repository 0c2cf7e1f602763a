// Runs a program as a child process and collects what it printed.
#ifndef TESTS_SUPPORT_PROCESS_H_
#define TESTS_SUPPORT_PROCESS_H_

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

struct ProcessResult {
  int exitStatus = -1;  // -1 when the child did not exit normally
  std::string out;      // standard output
  std::string err;      // standard error
};

// Runs program with args in workingDir (the current directory when empty),
// standard input from /dev/null (NUL on Windows), or a pipe that carries
// input and then ends. The arguments are text as the file layer takes it
// (files/path_text.h): UTF-8 on Windows.
ProcessResult runProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                         const std::filesystem::path& workingDir = {},
                         const std::optional<std::string>& input = std::nullopt);

}  // namespace testing_support

#endif  // TESTS_SUPPORT_PROCESS_H_
