// Standard input, output and error as a program finds them: a shell, a script
// or a service may start it with any of them closed, on a full disk, on a pipe
// whose reader has gone, or on a file the program itself reads or writes.
// Part of the file layer, beside file_io.h.
#ifndef FILES_STANDARD_STREAMS_H_
#define FILES_STANDARD_STREAMS_H_

#include <optional>
#include <string_view>
#include <system_error>

#include "files/file_facts.h"

namespace files {

enum class StandardStream { Input, Output, Error };

// Puts /dev/null on each of descriptors 0, 1 and 2 that is closed (read-only
// on 0, write-only on 1 and 2). To be called first thing in main, before
// anything is opened: a closed descriptor is taken by the next file opened,
// and what is meant for standard error would then be written into that file,
// or standard input read from it. Throws an Open FileError when /dev/null
// cannot be opened.
void guardStandardStreams();

// Whether guardStandardStreams() found stream closed. The text meant for a
// closed standard output is lost, so writeStandard() fails there (EBADF, as
// the GNU tools do), and a program neither reads a closed standard input
// nor sends its output to a closed standard output.
bool wasClosedAtStart(StandardStream stream);

// Writes text whole to standard output or standard error, and never throws:
// a failure (a full disk, a pipe without reader when SIGPIPE is ignored,
// standard output closed at the start) is kept, the first one of each
// stream, for takeStandardStreamFailures(), so that the program goes on and
// ends saying so, as the GNU tools do.
// REQUIRES: stream is Output or Error.
void writeStandard(StandardStream stream, std::string_view text);

// The first failure of writeStandard() on each stream since the last call;
// none where everything written arrived. Forgets them.
struct StandardStreamFailures {
  std::error_code output;
  std::error_code error;
};
StandardStreamFailures takeStandardStreamFailures();

// At the program's end: flushes and closes standard output, where a network
// file system may report only then that it could not store the bytes. What
// failed, also a write through stdio or iostreams before; none when all went
// well. Standard error stays open for the runtime's own last words.
std::error_code closeStandardOutput();

// The regular file on the stream's descriptor (as the shell's < or > put
// it there); none for anything else, such as a terminal, a pipe or /dev/null.
std::optional<FileIdentity> regularFileOn(StandardStream stream);

// Whether the stream is a terminal, where progress may be drawn.
bool isTerminal(StandardStream stream);

// Shows text (one line, no line end) in place of what the terminal's current
// line shows, as writeStandard() writes; an empty text leaves the line blank.
// How a line is rewritten is the terminal's own business (escape sequences
// here, the console's own calls elsewhere).
// REQUIRES: isTerminal(stream).
void redrawTerminalLine(StandardStream stream, std::string_view text);

// Whether the terminal of stream redraws a line as redrawTerminalLine asks.
// A dumb one (TERM=dumb, or no TERM at all: an editor's shell buffer, a
// serial console, a session logged by script) shows the escape sequences as
// they are; the console redraws by its own calls, which need none.
// REQUIRES: isTerminal(stream).
bool terminalRedrawsALine(StandardStream stream);

}  // namespace files

#endif  // FILES_STANDARD_STREAMS_H_
