/*
 * Sorts the program's arguments into a file to convert, an error or a help text, leaving the
 * result blank when none was given. Parsing needs no form; ConvertOnceShown later hands the file
 * to one, through the same path as a drop.
 */
#include "window/command_line.h"

#include "files/path_text.h"
#include "window/Unit1.h"
#include "window/platform/files.h"

namespace {

// Must stay above Help, which copies it during initialization in order of definition.
const std::string Usage = "usage: recconvert [FILE]\n";
const std::string Help =
    Usage +
    "Opens the window that converts a recorder file (*.rec) to fixed-column\n"
    "text, CONVFILE.TXT in the file's folder, and saves that text under a name\n"
    "of your choice. FILE is converted at start, as a drop of it on the window\n"
    "is.\n"
    "\n"
    "  --help  print this help and exit\n";

CommandLine Refused(const std::string& reason) {
  return {{}, "recconvert: " + reason + '\n' + Usage, {}};
}

}  // namespace

CommandLine ReadCommandLine(const std::vector<std::string>& arguments) {
  // An empty list has no program name to skip, and begin() + 1 would then pass its end.
  const std::vector<std::string> given(arguments.begin() + (arguments.empty() ? 0 : 1),
                                       arguments.end());
  for (const std::string& argument : given) {
    if (argument == "--help") return {{}, {}, Help};
    if (argument.starts_with('-')) return Refused("unknown option '" + argument + '\'');
  }
  // Counted only after the option loop, so "a.rec b.rec --help" still gives the help.
  if (given.size() > 1) return Refused("one file at a time");
  if (given.empty()) return {};
  // Relative to the working directory the program was started in, which the
  // conversion then leaves for the file's folder.
  return {platform::ExpandFileName(files::pathFromUtf8(given.front())), {}, {}};
}

CommandLine ReadCommandLine(int argc, const char* const argv[]) {
  return ReadCommandLine(std::vector<std::string>(argv, argv + argc));
}

void ConvertOnceShown(TForm1& form, const std::filesystem::path& file) {
  // The path is captured by copy because the callback may run after this function returns; form is
  // captured by reference and must still exist then.
  form.AfterFirstPaint([&form, file] {
    if (platform::DirectoryExists(file)) {
      ShowFileErrorBox();
    } else {
      form.TakeDroppedFiles({file});
    }
  });
}
