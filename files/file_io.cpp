// The portable part of the file layer: errors naming the file, the moves of
// its classes and what Folder decides from follow(). OutputFile's own is
// output_file.cpp.
#include <string>
#include <system_error>
#include <utility>

#include "files/file_error.h"
#include "files/file_facts.h"
#include "files/folder.h"
#include "files/input_file.h"
#include "files/path_text.h"
#include "files/quoting.h"
#include "files/stream_input.h"

namespace files {
namespace {

std::string verb(FileError::Operation operation) {
  switch (operation) {
    case FileError::Operation::Open: return "open";
    case FileError::Operation::Read: return "read";
    case FileError::Operation::Create: return "create";
    case FileError::Operation::Write: return "write";
    case FileError::Operation::Commit: return "finish writing";
  }
  return "use";
}

// A detail replaces the code's message rather than adding to it.
std::string reasonOf(std::error_code code, const std::string& detail) {
  return detail.empty() ? code.message() : detail;
}

std::string describe(FileError::Operation operation, const std::filesystem::path& path,
                     std::error_code code, const std::string& detail) {
  return "cannot " + verb(operation) + " " + quotedPath(path) + ": " + reasonOf(code, detail);
}

}  // namespace

// The base class is initialised first, so describe() reads path before std::move empties it into
// path_; nothing after that may use the parameter.
FileError::FileError(Operation operation, std::filesystem::path path, std::error_code code,
                     const std::string& detail)
    : std::runtime_error(describe(operation, path, code, detail)),
      operation_(operation),
      path_(std::move(path)),
      code_(code),
      reason_(reasonOf(code, detail)) {}

// What every system's file layer shares of its classes: their moves, and
// what is decided from follow().

InputFile::InputFile(InputFile&& other) noexcept
    : path_(std::move(other.path_)),
      handle_(std::exchange(other.handle_, kNoHandle)),
      permissions_(other.permissions_),
      readers_(std::move(other.readers_)),
      opened_(other.opened_),
      links_(other.links_) {}

// Turns follow()'s exception into data: whatever FileError it throws, a loop as much as an
// untrusted owner, becomes the refusal. A link to nothing is no refusal and leaves target at
// not_found.
Folder::LinkFacts Folder::linkFacts(const std::string& name) const {
  LinkFacts facts;
  try {
    const Target target = follow(name, name, FileError::Operation::Open);
    if (target.exists) facts.target = fileTypeOf(target.mode);
  } catch (const FileError& error) {
    facts.refusal = error.reason();
  }
  return facts;
}

StreamInput::StreamInput(std::filesystem::path path, NativeHandle handle, bool owned)
    : path_(std::move(path)), handle_(handle), owned_(owned) {}

// The source gives up both the handle and its ownership, so one object at most answers for closing
// it.
StreamInput::StreamInput(StreamInput&& other) noexcept
    : path_(std::move(other.path_)),
      handle_(std::exchange(other.handle_, kNoHandle)),
      owned_(std::exchange(other.owned_, false)) {}

Folder Folder::openForOutputs(const std::filesystem::path& path, FileError::Operation operation) {
  // "out/" is the folder out, whose name may be a link like any other.
  const std::filesystem::path named =
      path.has_filename() || !path.has_relative_path() ? path : path.parent_path();
  const std::filesystem::path last = named.filename();
  // A root, "." and ".." name no link of their own.
  if (last.empty() || last == "." || last == "..") return open(named, operation);
  const Folder above = open(named.parent_path(), operation);
  const Target target = above.follow(utf8Of(last), path, operation);
  if (!target.exists) {
    throw FileError(operation, path, std::make_error_code(std::errc::no_such_file_or_directory));
  }
  if (fileTypeOf(target.mode) != std::filesystem::file_type::directory) {
    throw FileError(operation, path, std::make_error_code(std::errc::not_a_directory));
  }
  // Entered without following anything put in its place since it was looked at.
  try {
    return target.folder.beneath(pathFromUtf8(target.name), path);
  } catch (const FileError& error) {
    throw FileError(operation, path, error.code(), error.reason());
  }
}

}  // namespace files
