// The arguments on POSIX systems: argv's bytes, as they are.
#include "files/program_arguments.h"

namespace files {

// The shell has expanded the wildcards already; "/?" is a path.
std::vector<std::string> ProgramArguments::textsOf(int argc, char** argv,
                                                   ArgumentReading /*reading*/) {
  return {argv, argv + argc};
}

}  // namespace files
