// Where a conversion's bytes go, as the converter knows it: a file
// (OutputFile, output_file.h), standard output, memory (MemorySink), or what
// a browser page writes to. Header only and below the file layer's code
// (its own CMake target, byte_sink), so that the converter can be built
// without the file layer, and the file layer implements it without reaching
// up to the converter.
#ifndef FILES_BYTE_SINK_H_
#define FILES_BYTE_SINK_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace files {

class ByteSink {
 public:
  virtual ~ByteSink() = default;

  // Before the first write of a large output: at least size bytes will
  // follow. A hint a sink may take to have its room made ahead (a file's
  // space allocated, memory reserved); one that cannot may throw what
  // writing would then fail with, or ignore it.
  virtual void reserve(std::uint64_t size) = 0;
  // Takes all size bytes, after those written before, or throws.
  virtual void write(const void* data, std::size_t size) = 0;
  // Everything has been written: the output is complete, and appears as a
  // whole where it goes (a file takes its name only now). Not called when a
  // conversion fails: a sink destroyed uncommitted holds a partial output.
  virtual void commit() = 0;
};

// The bytes in memory, for tests and for programs that hand the text on
// themselves.
class MemorySink final : public ByteSink {
 public:
  void reserve(std::uint64_t size) override { bytes_.reserve(static_cast<std::size_t>(size)); }
  void write(const void* data, std::size_t size) override {
    bytes_.append(static_cast<const char*>(data), size);
  }
  void commit() override { ++commits_; }

  const std::string& bytes() const { return bytes_; }
  int commits() const { return commits_; }

 private:
  std::string bytes_;
  int commits_ = 0;
};

}  // namespace files

#endif  // FILES_BYTE_SINK_H_
