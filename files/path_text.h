// Paths to and from the text a program holds them in (arguments, options,
// folder entries, messages). std::filesystem::path made from a std::string
// reads it in the system's narrow encoding, which on Windows is the ANSI
// code page: a name it cannot hold ("Ωmega.rec" in code page 1252) would
// become another. Every path made from text, and every text made from a
// path, goes through these two instead. Part of the file layer.
//
// On POSIX systems the text is the path's bytes as they are: UTF-8 where the
// system is set up for it, and exact whatever they are. On Windows the text
// is UTF-8, and a path's UTF-16 name goes to it and back unchanged, also a
// name holding a lone surrogate, which no valid UTF-8 can say (as WTF-8,
// utf16.h).
#ifndef FILES_PATH_TEXT_H_
#define FILES_PATH_TEXT_H_

#include <filesystem>
#include <string>
#include <string_view>

namespace files {

std::filesystem::path pathFromUtf8(std::string_view text);
std::string utf8Of(const std::filesystem::path& path);

// The text a message shows a path as: utf8Of it, with '/' between its parts
// on Windows too (where '\\' may be written for it), so that what a program
// says of a path reads the same on every system.
std::string messageTextOf(const std::filesystem::path& path);

}  // namespace files

#endif  // FILES_PATH_TEXT_H_
