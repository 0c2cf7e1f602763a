// The one error of the file layer: a failed file operation, naming the file
// and the reason. Part of the file layer (file_io.h lists its headers).
#ifndef FILES_FILE_ERROR_H_
#define FILES_FILE_ERROR_H_

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace files {

// A failed file operation, naming the file and the reason.
class FileError : public std::runtime_error {
 public:
  enum class Operation { Open, Read, Create, Write, Commit };

  FileError(Operation operation, std::filesystem::path path, std::error_code code,
            const std::string& detail = {});

  Operation operation() const { return operation_; }
  const std::filesystem::path& path() const { return path_; }
  std::error_code code() const { return code_; }
  // Why, without the operation and the file: the detail given, or the
  // code's message.
  const std::string& reason() const { return reason_; }

 private:
  Operation operation_;
  std::filesystem::path path_;
  std::error_code code_;
  std::string reason_;
};

}  // namespace files

#endif  // FILES_FILE_ERROR_H_
