// What the systems' standard_streams_*.cpp share: the first failure of each
// stream's writes, kept for takeStandardStreamFailures() (standard_streams.cpp).
// Nothing outside the file layer includes it.
#ifndef FILES_STANDARD_STREAM_FAILURES_H_
#define FILES_STANDARD_STREAM_FAILURES_H_

#include <system_error>

#include "files/standard_streams.h"

namespace files {

// Notes that guardStandardStreams() found stream closed.
void markClosedAtStart(StandardStream stream);

// Whether text for stream goes nowhere: keeps EBADF as its failure then.
// REQUIRES: stream is Output or Error.
bool refusedAsClosed(StandardStream stream);

// Keeps error (an errno value) as stream's failure, unless one is kept.
// REQUIRES: stream is Output or Error.
void keepStandardFailure(StandardStream stream, int error);

// An errno value as an error code, worded as each system's file layer
// words it (file_layer_*.cpp).
std::error_code errorCodeOf(int error);

}  // namespace files

#endif  // FILES_STANDARD_STREAM_FAILURES_H_
