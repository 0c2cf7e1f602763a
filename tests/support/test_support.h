// Helpers shared by the test programs: scratch directories and file contents.
#ifndef TESTS_SUPPORT_TEST_SUPPORT_H_
#define TESTS_SUPPORT_TEST_SUPPORT_H_

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

// A fresh directory under the system's temporary folder, removed with all its
// contents when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // name is text as the file layer takes it (files/path_text.h): UTF-8 on Windows.
  std::filesystem::path operator/(const std::string& name) const;

 private:
  std::filesystem::path path_;
};

std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& bytes);
void writeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

// The names in a directory, sorted; shows leftover temporary files.
std::vector<std::string> listDir(const std::filesystem::path& dir);

}  // namespace testing_support

#endif  // TESTS_SUPPORT_TEST_SUPPORT_H_
