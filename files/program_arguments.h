// A program's command-line arguments as text (path_text.h): on POSIX systems
// argv as it is; on Windows the wide command line, in UTF-8, because the argv
// main() is given there is in the ANSI code page, which cannot hold every
// name ("Ωmega.rec" arrives as "Omega.rec"). Part of the file layer.
#ifndef FILES_PROGRAM_ARGUMENTS_H_
#define FILES_PROGRAM_ARGUMENTS_H_

#include <string>
#include <vector>

namespace files {

class ProgramArguments {
 public:
  // main()'s own argc and argv.
  ProgramArguments(int argc, char** argv);
  ProgramArguments(const ProgramArguments&) = delete;
  ProgramArguments& operator=(const ProgramArguments&) = delete;

  // As main() has them: count() texts in values(), then a null pointer.
  int count() const { return static_cast<int>(texts_.size()); }
  char** values() { return pointers_.data(); }

 private:
  // Each system's own (program_arguments_*.cpp).
  static std::vector<std::string> textsOf(int argc, char** argv);

  std::vector<std::string> texts_;
  std::vector<char*> pointers_;
};

}  // namespace files

#endif  // FILES_PROGRAM_ARGUMENTS_H_
