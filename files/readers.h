// Who may read a file, as an output made from it is held to it. Part of
// the file layer (file_io.h lists its headers); the POSIX layer defines
// Readers (file_layer_posix.h), the Windows layer holds nothing back
// (readers_windows.cpp).
#ifndef FILES_READERS_H_
#define FILES_READERS_H_

#include <filesystem>
#include <memory>
#include <string>

namespace files {

// Who may read a file: its owner, group, permission bits and access ACL as
// they were when it was opened. An output made from the file is held to
// them, so that its text reaches no one the file kept out, also through a
// file someone planted at the output's name (OutputOptions::readers). What
// each system keeps of it is its own; only the file layer looks inside.
struct Readers;
using ReadersOf = std::shared_ptr<const Readers>;

// Why output, an existing file, may not take the text of input: it belongs
// to another user, who may not read input (see OutputOptions::readers).
// Empty when it may, or when either cannot be looked at (creating the output
// then decides).
std::string plantedOutputRefusal(const std::filesystem::path& input,
                                 const std::filesystem::path& output);

}  // namespace files

#endif  // FILES_READERS_H_
