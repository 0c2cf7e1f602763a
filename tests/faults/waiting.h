// Waits for what a test waits for as it happens, not for a while that is
// long enough on a quiet machine: a change in a folder (inotify), a child
// process's end (a pidfd), the clock that stamps file times passing a time.
// Each wait has a deadline far beyond any run's, a safety net that fails the
// test where the event never comes, never the way a test expects to go on.
#ifndef TESTS_FAULTS_WAITING_H_
#define TESTS_FAULTS_WAITING_H_

#include <sys/types.h>
#include <time.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <ostream>

namespace faults {

inline constexpr std::chrono::milliseconds kSafetyNet = std::chrono::minutes(1);

enum class Awaited {
  Happened,      // what was waited for holds
  ProcessEnded,  // the process watched ended first, and it does not hold
  TimedOut,      // the safety net: nothing came
};
inline void PrintTo(Awaited awaited, std::ostream* out) {
  *out << (awaited == Awaited::Happened       ? "happened"
           : awaited == Awaited::ProcessEnded ? "the process ended first"
                                              : "nothing came within the safety net");
}

// Waits until happened() holds, asking it at the start and again at each
// change in folder (an entry made, written, renamed, removed or changed in
// its attributes) and once more when the process pid ends (0: none is
// watched). happened() is what the test needs; the changes only say when
// to look.
Awaited awaitInFolder(const std::filesystem::path& folder, pid_t pid,
                      const std::function<bool()>& happened,
                      std::chrono::milliseconds safetyNet = kSafetyNet);

// Waits until what is changed now gets a file time later than since: file
// times are taken from a clock that advances in ticks of a few milliseconds
// (CLOCK_REALTIME_COARSE), so a change within the tick of since would carry
// the same time. For the change time, which nothing but the kernel sets.
void awaitFileClockPast(const timespec& since);

}  // namespace faults

#endif  // TESTS_FAULTS_WAITING_H_
