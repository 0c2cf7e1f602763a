#include "files/program_arguments.h"

namespace files {

ProgramArguments::ProgramArguments(int argc, char** argv) : texts_(textsOf(argc, argv)) {
  for (std::string& text : texts_) pointers_.push_back(text.data());
  pointers_.push_back(nullptr);
}

}  // namespace files
