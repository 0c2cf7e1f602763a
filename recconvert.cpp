// recconvert: the window that converts recorder files to text and saves the
// text under a name of the user's choice.
//
//   recconvert [FILE]
//
// A FILE given is converted once the window is on the screen, as a drop of it
// is. Anything else on the command line is refused (exit status 2) before Qt
// starts; Qt takes its settings from the environment alone.
#include <cstdio>

#include "recorder/file_io.h"
#include "recorder/standard_streams.h"
#include "window/Unit1.h"
#include "window/command_line.h"
#include "window/platform/application.h"

using platform::Application;

int main(int argc, char* argv[]) {
  // Before Qt opens anything: a descriptor the program was started without
  // would otherwise be one of Qt's files, or the converted file.
  try {
    recorder::guardStandardStreams();
  } catch (const recorder::FileError& error) {
    std::fprintf(stderr, "recconvert: %s\n", error.what());  // where standard error is open
    return 1;
  }
  // The command line is the program's own, read before Qt starts: a refusal
  // needs no display, and Qt takes none of its options from it.
  const CommandLine commandLine = ReadCommandLine(argc, argv);
  if (!commandLine.error.isEmpty()) {
    std::fputs(qPrintable(commandLine.error), stderr);
    return 2;
  }
  platform::TApplication application(argc, argv);
  try {
    Application->Initialize();
    Application->Title = ApplicationTitle;
    Application->CreateForm(Form1);
    if (!commandLine.file.isEmpty()) ConvertOnceShown(*Form1, commandLine.file);
    Application->Run();
  } catch (const std::exception& error) {
    Application->ShowException(error);
  } catch (...) {
    Application->ShowException(platform::Exception(QString()));
  }
  return 0;
}
