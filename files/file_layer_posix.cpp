// The helpers the POSIX sources of the file layer share.
#include "files/file_layer_posix.h"

#include <cerrno>

namespace files {

std::error_code lastError() { return {errno, std::generic_category()}; }

std::error_code errorCodeOf(int error) { return {error, std::generic_category()}; }

}  // namespace files
