// A program's command-line arguments as text (path_text.h): on POSIX systems
// argv as it is; on Windows the wide command line, in UTF-8, because the argv
// main() is given there is in the ANSI code page, which cannot hold every
// name ("Ωmega.rec" arrives as "Omega.rec"). Part of the file layer.
#ifndef FILES_PROGRAM_ARGUMENTS_H_
#define FILES_PROGRAM_ARGUMENTS_H_

#include <string>
#include <vector>

namespace files {

// How a program reads its arguments. A console program on Windows expands
// the wildcards in its arguments itself, which on POSIX systems the shell has
// done before it starts: there both are the arguments as given.
enum class ArgumentReading {
  AsGiven,
  // On Windows: * and ? in an argument with no part in double quotes
  // expanded to the names they match in its folder (windows_names.h), sorted
  // by name without regard to case, and left as they are where nothing
  // matches (the program's open then names the pattern); an argument
  // beginning with '-' is an option and is never expanded; "/?" alone is
  // --help, as it is for every Windows program.
  AsAConsoleProgram,
};

class ProgramArguments {
 public:
  // main()'s own argc and argv.
  ProgramArguments(int argc, char** argv, ArgumentReading reading = ArgumentReading::AsGiven);
  ProgramArguments(const ProgramArguments&) = delete;
  ProgramArguments& operator=(const ProgramArguments&) = delete;

  // As main() has them: count() texts in values(), then a null pointer.
  int count() const { return static_cast<int>(texts_.size()); }
  char** values() { return pointers_.data(); }

 private:
  // Each system's own (program_arguments_*.cpp).
  static std::vector<std::string> textsOf(int argc, char** argv, ArgumentReading reading);

  std::vector<std::string> texts_;
  std::vector<char*> pointers_;
};

}  // namespace files

#endif  // FILES_PROGRAM_ARGUMENTS_H_
