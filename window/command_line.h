// The program's command line, recconvert [FILE]: the file the window is
// started with, which it converts as a drop of that file (the desktop's
// "Open with" passes it so).
#ifndef WINDOW_COMMAND_LINE_H_
#define WINDOW_COMMAND_LINE_H_

#include <filesystem>
#include <string>
#include <vector>

class TForm1;

struct CommandLine {
  // The file to convert at start, as an absolute path; empty when none.
  std::filesystem::path file;
  // What is wrong with the command line, ending with the usage line, for
  // standard error; empty when nothing is.
  std::string error;
  // The help --help asked for, for standard output; empty when not asked.
  std::string help;
};

// arguments: the program's name first, then every argument it was given, as
// text (files/path_text.h: UTF-8 on Windows).
// The program's one option is --help, as in GNU programs; the platform takes
// none from its command line: any other argument starting with "-" is
// refused, Qt's own (-platform, -style, -reverse, ...) and --version
// included (name such a file ./-x.rec). The options are read in order, the
// first one deciding: "--help -x" is the help, "-x --help" a refusal.
CommandLine ReadCommandLine(const std::vector<std::string>& arguments);

// The same, read from the program's arguments in UTF-8 (files/program_arguments.h),
// before the platform has started: a command line that is refused is refused
// without a display, and the platform never sees it.
CommandLine ReadCommandLine(int argc, const char* const argv[]);

// Converts file as a drop of it does, once form is on the screen and has been
// painted: at once when it already is. A conversion begun before the window
// was painted would keep it blank, with no progress to see, until the end. A
// folder is refused with the file-error box, as a folder chosen in the open
// dialog is: nothing was dropped.
void ConvertOnceShown(TForm1& form, const std::filesystem::path& file);

#endif  // WINDOW_COMMAND_LINE_H_
