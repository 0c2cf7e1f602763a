// An I/O error reported by close(), as a network file system or a disk that
// fails during write-back reports it, which no real test disk can be made to do.
#ifndef TESTS_FAULTS_CLOSE_FAILURE_H_
#define TESTS_FAULTS_CLOSE_FAILURE_H_

#include <filesystem>

namespace faults {

// While it lives, close() of a descriptor open on a file under dir closes it
// and then reports EIO. This test program defines close() itself, so the
// converter's calls come here before they reach the C library.
class CloseFailsUnder {
 public:
  explicit CloseFailsUnder(const std::filesystem::path& dir);
  ~CloseFailsUnder();
  CloseFailsUnder(const CloseFailsUnder&) = delete;
  CloseFailsUnder& operator=(const CloseFailsUnder&) = delete;

  // How many closes were made to fail.
  int failures() const;
};

}  // namespace faults

#endif  // TESTS_FAULTS_CLOSE_FAILURE_H_
