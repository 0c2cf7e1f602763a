// What the POSIX sources of the file layer share with each other; nothing
// outside them includes it. The Windows sources have their own
// (file_layer_windows.h).
#ifndef FILES_FILE_LAYER_POSIX_H_
#define FILES_FILE_LAYER_POSIX_H_

#include <sys/types.h>

#include <string>
#include <system_error>

#include "files/file_io.h"
#include "files/native_handle.h"

namespace recorder {

// The descriptor a NativeHandle holds.
inline int descriptorOf(NativeHandle handle) { return static_cast<int>(handle); }
inline int descriptorOf(const Folder& folder) { return descriptorOf(folder.handle()); }

// errno as an error code.
std::error_code lastError();

// The hidden name a temporary file for name takes in its folder.
std::string temporaryNameFor(const std::string& name);

// What this process learns about a folder the first time it writes there,
// when it also removes the stale temporary files in it.
struct FolderFacts {
  // A finished file may take its name before close(): see OutputFile::commit().
  bool nameBeforeClose = false;
};
FolderFacts folderFactsOf(int folderFd);

// The names that every signal ending the process removes first: a named
// temporary file is entered while it exists. enterTemporary returns its
// slot, -1 when the table is full (the file is then removed on every path
// but a signal's); leaveTemporary frees the slot and sets it to -1.
int enterTemporary(int folderFd, const std::string& name);
void leaveTemporary(int& slot);
// Installs the handlers, once, before the first output.
void prepareSignals();

// Whether /proc/self/fd names open files, as linkat needs to give an
// unnamed temporary file its name without privileges.
bool canNameUnnamedFiles();

}  // namespace recorder

#endif  // FILES_FILE_LAYER_POSIX_H_
