// Names of the file layer's temporary files, which tell who wrote them:
//
//   ".NAME.rec<host><boot><space>-<pid>-<started>-<user>-<random>.tmp"
//
// hidden, unique, and telling its writer, so that a later run can recognise
// one left by a writer that was killed. <host>, <boot> and <space> are 8 hex
// digits each, a hash of the host name, of the system's boot id and of the
// writer's process-number space (its PID namespace); <pid> and <started>
// tell the process (its number, and when it started: a number given again
// to a later process does not pass for it), <user> the user it ran as,
// which a file system without owners (FAT, exFAT) does not keep. The output's
// name is cut short where the whole of it would make the temporary name
// longer than a name may be, so that every name that can be written can also
// be written through a temporary file. Pure text: the writer is given.
#ifndef FILES_TEMPORARY_NAMES_H_
#define FILES_TEMPORARY_NAMES_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>

namespace files {

// The longest name of a folder entry, in bytes (NAME_MAX on Linux, and the
// 255 UTF-16 units of NTFS and FAT's long names hold at least as many).
inline constexpr std::size_t kLongestName = 255;

// Who writes a temporary file: the host, its boot, the process, the user.
struct TemporaryWriter {
  std::uint32_t host = 0;
  std::uint32_t boot = 0;
  std::uint32_t space = 0;    // where process numbers are told apart (0 where there is one space)
  std::uint32_t process = 0;  // its id, as Linux and Windows give it
  std::uint64_t started = 0;  // when it started, in the system's ticks since the boot
  std::uint32_t user = 0;     // the user it runs as

  bool operator==(const TemporaryWriter&) const = default;
};

// A 32-bit hash of a host name or a boot id (FNV-1a).
std::uint32_t hashOf(std::string_view text);

// The temporary name of a file name for writer, with random letters from rng.
std::string temporaryName(std::string_view name, const TemporaryWriter& writer,
                          std::mt19937_64& rng);

// The writer a temporary name of ours tells; nothing for any other name.
std::optional<TemporaryWriter> writerOf(std::string_view name);

}  // namespace files

#endif  // FILES_TEMPORARY_NAMES_H_
