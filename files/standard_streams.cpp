// The portable part of standard_streams.h: the streams found closed, the
// failures kept.
#include "files/standard_streams.h"

#include <atomic>
#include <cassert>
#include <cerrno>

#include "files/standard_stream_failures.h"

namespace files {
namespace {

// The errno of the first failed write on standard output and on standard
// error, 0 while none failed. Any thread may write.
std::atomic<int> firstFailure[2];

std::atomic<int>& failureOf(StandardStream stream) {
  assert(stream != StandardStream::Input);
  return firstFailure[stream == StandardStream::Output ? 0 : 1];
}

// Set once, before any other thread runs; read by any.
std::atomic<bool> closedAtStart[3];

std::atomic<bool>& closedAtStartOf(StandardStream stream) {
  return closedAtStart[static_cast<int>(stream)];
}

std::error_code takeFailure(StandardStream stream) {
  const int error = failureOf(stream).exchange(0);
  return error == 0 ? std::error_code() : errorCodeOf(error);
}

}  // namespace

void markClosedAtStart(StandardStream stream) { closedAtStartOf(stream) = true; }

bool wasClosedAtStart(StandardStream stream) { return closedAtStartOf(stream); }

// Standard error closed is left alone: messages have nowhere to go, and a
// run is not failed for that, as the GNU tools do not fail it.
bool refusedAsClosed(StandardStream stream) {
  if (stream != StandardStream::Output || !wasClosedAtStart(stream)) return false;
  keepStandardFailure(stream, EBADF);
  return true;
}

void keepStandardFailure(StandardStream stream, int error) {
  int none = 0;
  failureOf(stream).compare_exchange_strong(none, error);
}

StandardStreamFailures takeStandardStreamFailures() {
  return {takeFailure(StandardStream::Output), takeFailure(StandardStream::Error)};
}

}  // namespace files
