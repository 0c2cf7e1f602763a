/*
 * Passes the command line to run(), whose result goes through closeStandardOutput() to become the
 * exit status.
 */
#include "files/program_arguments.h"
#include "rec2txt/rec2txt.h"

int main(int argc, char** argv) {
  files::ProgramArguments arguments(argc, argv, files::ArgumentReading::AsAConsoleProgram);
  return rec2txt::closeStandardOutput(rec2txt::run(arguments.count(), arguments.values()));
}
