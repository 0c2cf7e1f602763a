/*
 * Backs an argv-style pointer array with owned texts.
 */
#include "files/program_arguments.h"

namespace files {

ProgramArguments::ProgramArguments(int argc, char** argv, ArgumentReading reading)
    : texts_(textsOf(argc, argv, reading)) {
  // These point into texts_, which must not grow afterwards.
  for (std::string& text : texts_) pointers_.push_back(text.data());
  pointers_.push_back(nullptr);
}

}  // namespace files
