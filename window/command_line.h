// The program's command line, recconvert [FILE]: the file the window is
// started with, which it converts as a drop of that file (the desktop's
// "Open with" passes it so).
#ifndef WINDOW_COMMAND_LINE_H_
#define WINDOW_COMMAND_LINE_H_

#include <QString>
#include <QStringList>

struct CommandLine {
  // The file to convert at start, as an absolute path; empty when none.
  QString file;
  // What is wrong with the command line, ending with the usage line, for
  // standard error; empty when nothing is.
  QString error;
};

// arguments as QApplication::arguments() gives them: the program's name
// first, Qt's own options taken out. There are no options of the program's
// own: an argument starting with "-" is refused (name such a file ./-x.rec).
CommandLine ReadCommandLine(const QStringList& arguments);

#endif  // WINDOW_COMMAND_LINE_H_
