// The program's command line, recconvert [FILE]: the file the window is
// started with, which it converts as a drop of that file (the desktop's
// "Open with" passes it so).
#ifndef WINDOW_COMMAND_LINE_H_
#define WINDOW_COMMAND_LINE_H_

#include <QString>
#include <QStringList>

class TForm1;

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

// Converts file as a drop of it does, once form is on the screen and has been
// painted: at once when it already is. A conversion runs to its end before
// the program takes its next event, so one begun before the window was
// painted would keep it blank, with no progress to see, until the end.
void ConvertOnceShown(TForm1& form, const QString& file);

#endif  // WINDOW_COMMAND_LINE_H_
