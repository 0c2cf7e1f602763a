// The least any converter can pay for its output: writing the same number of
// bytes from memory into a new file, as fast as this system writes. One
// thread, the file's space allocated first, writes of 1 MiB from one buffer
// of text already made; no reading, no formatting.
//
//   write_floor BYTES OUTPUT
//
// OUTPUT must not exist (bench/run.sh removes it before each round), so each
// round pays for a new file as the converter's output does.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

constexpr std::size_t kWriteSize = std::size_t{1} << 20;

int fail(const char* what, const char* path) {
  std::fprintf(stderr, "write_floor: %s '%s': %s\n", what, path, std::strerror(errno));
  return 1;
}

// A megabyte of lines as wide as the converter's, so the page cache holds
// what it would hold of real text.
std::vector<char> textBlock() {
  constexpr std::string_view kLine =
      "    1.0     2.0     3.0     4.0     5.0     6.0     7.0     8.0     9.0    10.0"
      "  12:34:56  2009-Jul- 3\r\n";
  std::vector<char> block(kWriteSize);
  // One line, then copies of what is there, doubling: the floor should pay
  // next to nothing for making its text.
  std::memcpy(block.data(), kLine.data(), kLine.size());
  for (std::size_t made = kLine.size(); made < block.size(); made *= 2) {
    std::memcpy(block.data() + made, block.data(), std::min(made, block.size() - made));
  }
  return block;
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t size = 0;
  if (argc != 3 ||
      std::from_chars(argv[1], argv[1] + std::strlen(argv[1]), size).ec != std::errc{}) {
    std::fprintf(stderr, "usage: write_floor BYTES OUTPUT\n");
    return 2;
  }
  const char* path = argv[2];
  const std::vector<char> block = textBlock();
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return fail("cannot create", path);
  // Where the file system cannot allocate ahead, the writes allocate.
  if (size > 0) (void)::posix_fallocate(fd, 0, static_cast<off_t>(size));
  for (std::uint64_t written = 0; written < size;) {
    const std::size_t chunk =
        static_cast<std::size_t>(size - written < kWriteSize ? size - written : kWriteSize);
    const ssize_t n = ::write(fd, block.data(), chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return fail("cannot write", path);
    }
    written += static_cast<std::uint64_t>(n);
  }
  if (::close(fd) != 0) return fail("cannot close", path);
  return 0;
}
