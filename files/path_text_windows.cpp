// Paths and their text on Windows: UTF-16 names, UTF-8 text (utf16.h).
#include "files/path_text.h"
#include "files/utf16.h"

namespace files {

std::filesystem::path pathFromUtf8(std::string_view text) {
  const std::u16string units = utf16FromUtf8(text);
  return std::filesystem::path(std::wstring(units.begin(), units.end()));
}

std::string utf8Of(const std::filesystem::path& path) {
  const std::wstring& units = path.native();
  return utf8FromUtf16(std::u16string(units.begin(), units.end()));
}

std::string messageTextOf(const std::filesystem::path& path) {
  const std::wstring units = path.generic_wstring();
  return utf8FromUtf16(std::u16string(units.begin(), units.end()));
}

}  // namespace files
