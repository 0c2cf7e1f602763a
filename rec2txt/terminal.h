// What the terminal on standard error can show of the progress.
#ifndef REC2TXT_TERMINAL_H_
#define REC2TXT_TERMINAL_H_

namespace rec2txt {

// Whether the terminal redraws a line in place. A dumb one (TERM=dumb, or no
// TERM at all: an editor's shell buffer, a serial console, a session logged
// by script) shows escape sequences as they are, so it is given whole lines.
// REQUIRES: files::isTerminal(files::StandardStream::Error).
bool terminalRedrawsALine();

}  // namespace rec2txt

#endif  // REC2TXT_TERMINAL_H_
