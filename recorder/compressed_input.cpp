/*
 * Ties decompression to the file layer: construction refuses a format that has no decompressor,
 * then gives the decompression positioned reads of the heap-held file, and both reading and
 * measuring turn a CompressedDataError into a FileError that names the compressed file.
 */
#include "recorder/compressed_input.h"

#include <string>
#include <system_error>
#include <utility>

#include "files/file_error.h"

namespace recorder {
namespace {

// Called while file_ is initialised, so an unreadable format throws before bytes_ is built.
std::unique_ptr<files::InputFile> readableFile(files::InputFile file,
                                               const CompressedFormat& format) {
  if (!format.readable()) {
    throw files::FileError(
        files::FileError::Operation::Open, file.path(),
        std::make_error_code(std::errc::not_supported),
        format.description() + " files are not read by this build; decompress it first");
  }
  return std::make_unique<files::InputFile>(std::move(file));
}

// The file's bytes as the decompression reads them, up to its size when
// opened.
ReadAt readerOf(const files::InputFile& file) {
  // Captures a reference: the InputFile must outlive the returned function and keep its address.
  return [&file](void* buffer, std::size_t size, std::uint64_t offset) {
    return file.readAt(buffer, size, offset);
  };
}

}  // namespace

// The initialisers rely on file_ being declared before bytes_, which dereferences it.
CompressedInput::CompressedInput(files::InputFile file, const CompressedFormat& format)
    : file_(readableFile(std::move(file), format)),
      bytes_(readerOf(*file_), file_->size(), format) {}

CompressedInput::CompressedInput(CompressedInput&&) noexcept = default;
CompressedInput::~CompressedInput() = default;

void CompressedInput::fail(const CompressedDataError& error) const {
  throw files::FileError(files::FileError::Operation::Read, file_->path(),
                         std::make_error_code(std::errc::io_error), error.what());
}

std::size_t CompressedInput::readSome(void* buffer, std::size_t size) {
  try {
    return bytes_.readSome(buffer, size);
  } catch (const CompressedDataError& error) {
    // fail never returns, so this path needs no return value; exceptions of other types pass
    // through unchanged.
    fail(error);
  }
}

std::uint64_t CompressedInput::measuredSize() const {
  try {
    return bytes_.measuredSize();
  } catch (const CompressedDataError& error) {
    fail(error);
  }
}

}  // namespace recorder
