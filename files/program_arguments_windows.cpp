// The arguments on Windows: the wide command line, split as the C runtime
// splits it (CommandLineToArgvW), in UTF-8. The argv main() got is the same
// line in the ANSI code page, and is left alone. A console program then
// expands its wildcards itself, as Windows programs do (cmd.exe and
// PowerShell hand them on as typed), which needs the quoting the split
// drops: the line is split again by windows_names.h, which tells it.
#include <windows.h>

#include <shellapi.h>

#include <algorithm>
#include <filesystem>
#include <utility>

#include "files/case_folding.h"
#include "files/file_layer_windows.h"
#include "files/folder.h"
#include "files/program_arguments.h"
#include "files/windows_names.h"

namespace files {
namespace {

// The arguments as CommandLineToArgvW splits line.
std::vector<std::wstring> splitBySystem(const wchar_t* line) {
  int count = 0;
  wchar_t** const wide = ::CommandLineToArgvW(line, &count);
  if (wide == nullptr) return {};  // out of memory
  std::vector<std::wstring> arguments(wide, wide + count);
  ::LocalFree(wide);
  return arguments;
}

// The names in folder (as the argument gave it, its separator kept; empty
// for the working folder) that match pattern, sorted by name as a folder
// that ignores case sorts them, each after folder.
std::vector<std::string> namesMatching(const std::string& folder, const std::string& pattern) {
  std::vector<std::string> names;
  try {
    const std::filesystem::path where(wideOf(folder.empty() ? std::string(".") : folder));
    for (Folder::Entry& entry : Folder::open(where, FileError::Operation::Read).entries(where)) {
      if (matchesWildcards(pattern, entry.name)) names.push_back(std::move(entry.name));
    }
  } catch (const FileError&) {
    return {};  // no such folder, or one that cannot be read: nothing matches
  }
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    const std::string foldedA = foldedName(a), foldedB = foldedName(b);
    return foldedA != foldedB ? foldedA < foldedB : a < b;
  });
  for (std::string& name : names) name.insert(0, folder);
  return names;
}

// What argument, unquoted, stands for: the names its last part matches, or
// the argument itself where it has no wildcard there or nothing matches.
// Wildcards in the folders above are not expanded, as Windows programs
// expand none there.
std::vector<std::string> expanded(const std::string& argument) {
  const std::size_t cut = argument.find_last_of("\\/:");
  const std::string folder = cut == std::string::npos ? std::string() : argument.substr(0, cut + 1);
  const std::string pattern = argument.substr(folder.size());
  if (!hasWildcards(pattern) || hasWildcards(folder)) return {argument};
  std::vector<std::string> names = namesMatching(folder, pattern);
  if (names.empty()) return {argument};
  return names;
}

}  // namespace

std::vector<std::string> ProgramArguments::textsOf(int argc, char** argv, ArgumentReading reading) {
  const wchar_t* const line = ::GetCommandLineW();
  const std::vector<std::wstring> wide = splitBySystem(line);
  if (wide.empty()) return {argv, argv + argc};  // out of memory: what there is
  std::vector<std::string> texts;
  for (const std::wstring& argument : wide) texts.push_back(textOfWide(argument));
  if (reading == ArgumentReading::AsGiven) return texts;
  // Which arguments were quoted: where the second split gives other
  // arguments (a line that the runtimes' rules read apart), none is expanded.
  const std::wstring_view whole(line);
  const std::vector<CommandLineArgument> split =
      splitWindowsCommandLine(std::u16string(whole.begin(), whole.end()));
  if (split.size() != wide.size()) return texts;
  for (std::size_t i = 1; i < wide.size(); ++i) {
    if (std::u16string_view(split[i].text) != std::u16string(wide[i].begin(), wide[i].end())) {
      return texts;
    }
  }
  std::vector<std::string> arguments{texts.front()};
  for (std::size_t i = 1; i < texts.size(); ++i) {
    const std::string& text = texts[i];
    if (split[i].quoted || text.starts_with('-')) {
      arguments.push_back(text);
    } else if (text == "/?") {
      arguments.emplace_back("--help");
    } else {
      for (std::string& name : expanded(text)) arguments.push_back(std::move(name));
    }
  }
  return arguments;
}

}  // namespace files
