// Files as the converter needs them: an input that is refused unless it is a
// regular file, and an output that appears only when it is complete.
// This is the one place that speaks to the operating system directly. Names
// given as std::string (a folder's entries, a name in a folder) are text as
// path_text.h has it: on Windows UTF-8.
//
// Each of the layer's types has a header of its own, which is what code
// that uses one of them includes, so that a change to one recompiles only
// what uses it; this one includes them all.
#ifndef FILES_FILE_IO_H_
#define FILES_FILE_IO_H_

#include "files/file_error.h"   // FileError
#include "files/folder.h"       // Folder, untrustedLinkReason
#include "files/input_file.h"   // InputFile, FileVersion, InputLinks
#include "files/output_file.h"  // OutputFile, OutputOptions, Existing, Durability
#include "files/readers.h"      // ReadersOf, plantedOutputRefusal

#endif  // FILES_FILE_IO_H_
