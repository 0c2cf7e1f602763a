// The arguments on POSIX systems: argv's bytes, as they are.
#include "files/program_arguments.h"

namespace files {

std::vector<std::string> ProgramArguments::textsOf(int argc, char** argv) {
  return {argv, argv + argc};
}

}  // namespace files
