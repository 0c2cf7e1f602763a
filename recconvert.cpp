// recconvert: the window that converts recorder files to text and saves the
// text under a name of the user's choice.
//
//   recconvert [FILE]
//
// A FILE given is converted once the window is shown, as a drop of it is.
#include <QUrl>
#include <cstdio>

#include "window/Unit1.h"
#include "window/command_line.h"
#include "window/platform/application.h"

using platform::Application;

int main(int argc, char* argv[]) {
  platform::TApplication application(argc, argv);
  const CommandLine commandLine = ReadCommandLine(QApplication::arguments());
  if (!commandLine.error.isEmpty()) {
    std::fputs(qPrintable(commandLine.error), stderr);
    return 2;
  }
  try {
    Application->Initialize();
    Application->Title = ApplicationTitle;
    Application->CreateForm(Form1);
    if (!commandLine.file.isEmpty()) {
      Form1->TakeDroppedFiles({QUrl::fromLocalFile(commandLine.file)});
    }
    Application->Run();
  } catch (const std::exception& error) {
    Application->ShowException(error);
  } catch (...) {
    Application->ShowException(platform::Exception(QString()));
  }
  return 0;
}
