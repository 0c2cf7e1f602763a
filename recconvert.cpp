// recconvert: the window that converts recorder files to text and saves the
// text under a name of the user's choice.
//
//   recconvert [FILE]
//
// A FILE given is converted once the window is on the screen, as a drop of it
// is. Anything else on the command line is refused (exit status 2) before the
// window's platform starts; it takes its settings from the environment alone.
// --help prints the usage and exits 0; without a display the program says so
// in one line and exits 1.
#include <cstdio>
#include <exception>
#include <optional>
#include <string>

#include "files/file_io.h"
#include "files/program_arguments.h"
#include "files/standard_streams.h"
#include "window/Unit1.h"
#include "window/command_line.h"
#include "window/platform/application.h"

using platform::Application;

int main(int argc, char* argv[]) {
  // Before the platform opens anything: a descriptor the program was started
  // without would otherwise be one of its files, or the converted file.
  try {
    files::guardStandardStreams();
  } catch (const files::FileError& error) {
    std::fprintf(stderr, "recconvert: %s\n", error.what());  // where standard error is open
    return 1;
  }
  // The command line is the program's own, read before the platform starts:
  // a refusal needs no display, and the platform takes none of its options
  // from it.
  // As text that holds every name: on Windows the wide command line, which
  // argv in the ANSI code page cannot always say.
  files::ProgramArguments arguments(argc, argv);
  const CommandLine commandLine = ReadCommandLine(arguments.count(), arguments.values());
  if (!commandLine.error.empty()) {
    std::fputs(commandLine.error.c_str(), stderr);
    return 2;
  }
  if (!commandLine.help.empty()) {
    // As the GNU programs do: help that could not be written is a failure.
    files::writeStandard(files::StandardStream::Output, commandLine.help);
    return !files::takeStandardStreamFailures().output && !files::closeStandardOutput() ? 0 : 1;
  }
  std::optional<platform::TApplication> application;
  try {
    application.emplace(argc, argv);
  } catch (const platform::NoWindowSystem& error) {
    std::fprintf(stderr, "recconvert: %s\n", error.what());
    return 1;
  }
  try {
    Application->Initialize();
    Application->Title = ApplicationTitle;
    Application->CreateForm(Form1);
    if (!commandLine.file.empty()) ConvertOnceShown(*Form1, commandLine.file);
    Application->Run();
  } catch (const std::exception& error) {
    Application->ShowException(error);
  } catch (...) {
    Application->ShowException(platform::Exception(std::string()));
  }
  return 0;
}
