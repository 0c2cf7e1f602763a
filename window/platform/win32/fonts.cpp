// The window's font face: the one it was designed with where the system has
// it, and a sound stand-in where it has not. A face that is not installed is
// never asked for by name: the system would silently substitute whatever it
// finds closest, which may be a font of another size and width altogether.
#include "window/platform/win32/win32.h"

namespace platform::win32 {
namespace {

int CALLBACK NoteFound(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
  *reinterpret_cast<bool*>(found) = true;
  return 0;  // one is enough
}

// The face the system draws message boxes in (Tahoma, Segoe UI, ...).
std::wstring MessageBoxFace() {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
    return L"MS Shell Dlg";  // the system's own alias of its dialog face
  }
  return metrics.lfMessageFont.lfFaceName;
}

}  // namespace

bool FontFaceInstalled(const std::wstring& face) {
  LOGFONTW wanted{};
  wanted.lfCharSet = DEFAULT_CHARSET;
  if (face.empty() || face.size() >= LF_FACESIZE) return false;
  face.copy(wanted.lfFaceName, face.size());
  bool found = false;
  HDC screen = GetDC(nullptr);
  EnumFontFamiliesExW(screen, &wanted, NoteFound, reinterpret_cast<LPARAM>(&found), 0);
  ReleaseDC(nullptr, screen);
  return found;
}

std::wstring ChooseFontFace(const std::vector<std::wstring>& preferred) {
  for (const std::wstring& face : preferred) {
    if (FontFaceInstalled(face)) return face;
  }
  return MessageBoxFace();
}

const std::vector<std::wstring>& PreferredFontFaces() {
  static const std::vector<std::wstring> faces{L"MS Sans Serif", L"Microsoft Sans Serif"};
  return faces;
}

}  // namespace platform::win32
