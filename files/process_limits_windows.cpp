// Windows has no limit of open handles a process could raise: a process may
// hold about 16 million. What the C runtime limits (its descriptors) the
// file layer does not use.
#include "files/process_limits.h"

namespace recorder {

std::uint64_t raiseOpenFileLimit() { return std::uint64_t{1} << 24; }

}  // namespace recorder
