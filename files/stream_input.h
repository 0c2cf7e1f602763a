// A recorder file that arrives as a stream (standard input, a pipe named on
// the command line): read once, front to back, to its end, with no size known
// beforehand. Part of the file layer, beside file_io.h.
#ifndef FILES_STREAM_INPUT_H_
#define FILES_STREAM_INPUT_H_

#include <cstddef>
#include <filesystem>

#include "files/native_handle.h"

namespace files {

class StreamInput {
 public:
  // Standard input, named "standard input" in messages. Throws FileError
  // when it is a terminal (a recorder file is never typed) or a directory.
  static StreamInput standardInput();
  // The FIFO at path, waiting for a writer as reading a pipe does. Throws
  // FileError when it cannot be opened or is not a FIFO.
  static StreamInput fifo(const std::filesystem::path& path);

  StreamInput(StreamInput&& other) noexcept;
  StreamInput& operator=(StreamInput&&) = delete;
  ~StreamInput();

  const std::filesystem::path& path() const { return path_; }

  // Reads what has arrived, up to size bytes, waiting only until something
  // has; 0 at the end of the stream. Throws FileError when a read fails.
  std::size_t readSome(void* buffer, std::size_t size);

 private:
  StreamInput(std::filesystem::path path, NativeHandle handle, bool owned);

  std::filesystem::path path_;
  NativeHandle handle_ = kNoHandle;
  bool owned_ = false;  // standard input is not ours to close
};

}  // namespace files

#endif  // FILES_STREAM_INPUT_H_
