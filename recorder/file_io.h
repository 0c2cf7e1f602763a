// Files as the converter needs them: an input that is refused unless it is a
// regular file, and an output that appears only when it is complete.
// This is the one place that speaks to the operating system directly.
#ifndef RECORDER_FILE_IO_H_
#define RECORDER_FILE_IO_H_

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>

namespace recorder {

// Memory for blocks on their way between files and formatting: size bytes,
// left uninitialised (zeroing would touch every page even for a file of a few
// records), in transparent huge pages where the system offers them: a few page
// faults instead of one per 4 KiB, and few TLB misses while the formatting and
// the kernel's copies walk it.
class IoBuffer {
 public:
  explicit IoBuffer(std::size_t size);
  std::uint8_t* data() const { return data_.get(); }

 private:
  struct Free {
    void operator()(std::uint8_t* p) const;
  };
  std::unique_ptr<std::uint8_t[], Free> data_;
};

// A failed file operation, naming the file and the reason.
class FileError : public std::runtime_error {
 public:
  enum class Operation { Open, Read, Create, Write, Commit };

  FileError(Operation operation, std::filesystem::path path, std::error_code code,
            const std::string& detail = {});

  Operation operation() const { return operation_; }
  const std::filesystem::path& path() const { return path_; }
  std::error_code code() const { return code_; }

 private:
  Operation operation_;
  std::filesystem::path path_;
  std::error_code code_;
};

// A regular file opened for reading. Opening never blocks: a FIFO or a device
// is refused instead of waited on.
class InputFile {
 public:
  explicit InputFile(const std::filesystem::path& path);
  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&&) = delete;
  ~InputFile();

  const std::filesystem::path& path() const { return path_; }
  std::uint64_t size() const { return size_; }

  // Reads until size bytes arrived or the file ends; returns the count read.
  std::size_t read(void* buffer, std::size_t size);
  // Moves the place the next read starts to offset bytes from the start.
  void seek(std::uint64_t offset);

 private:
  std::filesystem::path path_;
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

// Where converted bytes go. A file target is written to a temporary file
// beside it and renamed over it by commit(), so a failure leaves no partial
// file and an earlier file of that name untouched; the temporary file is
// removed when the object is destroyed uncommitted. A target that is a
// directory, or a file this process may not write, is refused as a Create
// error, as opening it for writing would be. Standard output is written in place.
class OutputFile {
 public:
  static OutputFile replacing(const std::filesystem::path& target);
  static OutputFile standardOutput();

  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&&) = delete;
  ~OutputFile();

  const std::filesystem::path& path() const { return target_; }
  void write(const void* data, std::size_t size);
  void commit();

 private:
  OutputFile(std::filesystem::path target, std::filesystem::path temporary, int fd);
  void discard() noexcept;

  std::filesystem::path target_;
  std::filesystem::path temporary_;  // empty when writing in place
  int fd_ = -1;
};

}  // namespace recorder

#endif  // RECORDER_FILE_IO_H_
