#include "rec2txt/terminal.h"

namespace rec2txt {

// The console redraws its line by its own calls, which need no escape
// sequences (files/standard_streams_windows.cpp); TERM is seldom set there.
bool terminalRedrawsALine() { return true; }

}  // namespace rec2txt
