// The arguments on Windows: the wide command line, split as the C runtime
// splits it (CommandLineToArgvW), in UTF-8. The argv main() got is the same
// line in the ANSI code page, and is left alone.
#include <windows.h>

#include <shellapi.h>

#include "files/program_arguments.h"
#include "files/utf16.h"

namespace files {

std::vector<std::string> ProgramArguments::textsOf(int argc, char** argv) {
  int count = 0;
  wchar_t** const wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) return {argv, argv + argc};  // out of memory: what there is
  std::vector<std::string> texts;
  for (int i = 0; i < count; ++i) {
    const std::wstring_view argument(wide[i]);
    texts.push_back(utf8FromUtf16(std::u16string(argument.begin(), argument.end())));
  }
  ::LocalFree(wide);
  return texts;
}

}  // namespace files
