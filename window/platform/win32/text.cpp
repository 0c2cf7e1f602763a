// Texts across the border: the platform's are UTF-8, Win32's UTF-16, both
// ways as the file layer converts names (files/utf16.h).
#include "window/platform/win32/win32.h"

#include "files/utf16.h"

namespace platform::win32 {

std::wstring Wide(std::string_view utf8) {
  const std::u16string wide = files::utf16FromUtf8(utf8);
  return std::wstring(wide.begin(), wide.end());
}

std::string Utf8(std::wstring_view utf16) {
  return files::utf8FromUtf16(std::u16string(utf16.begin(), utf16.end()));
}

}  // namespace platform::win32
