// Windows has no limit of open handles a process could raise: a process may
// hold about 16 million. What the C runtime limits (its descriptors) the
// file layer does not use.
#include <windows.h>

#include <bit>

#include "files/process_limits.h"

namespace files {

std::uint64_t raiseOpenFileLimit() { return std::uint64_t{1} << 24; }

// The processors of the process's affinity mask (those of its processor
// group it may run on).
std::size_t usableProcessors() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (!::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) || process == 0) return 1;
  return static_cast<std::size_t>(std::popcount(static_cast<std::uint64_t>(process)));
}

struct ProcessorShare::Before {};

ProcessorShare::ProcessorShare(std::size_t /*place*/, std::size_t /*count*/) {}
ProcessorShare::~ProcessorShare() = default;

}  // namespace files
