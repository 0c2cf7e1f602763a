#include <cstdlib>
#include <string_view>

#include "rec2txt/terminal.h"

namespace rec2txt {

// The line is redrawn with ECMA-48 escapes (files/standard_streams_posix.cpp),
// which every terminal but a dumb one knows; TERM says which it is, as the
// GNU tools, less and readline read it.
bool terminalRedrawsALine() {
  const char* term = std::getenv("TERM");
  return term != nullptr && *term != '\0' && std::string_view(term) != "dumb";
}

}  // namespace rec2txt
