// A form's stored description on Win32: its window and controls with their
// places, fonts and colours, as the form was designed at 96 pixels per inch.
// The texts and which controls show at start are the form's own code's;
// forms.cpp builds the windows from this.
#ifndef WINDOW_PLATFORM_WIN32_STORED_FORM_H_
#define WINDOW_PLATFORM_WIN32_STORED_FORM_H_

#include <windows.h>

#include <optional>
#include <span>
#include <string_view>

namespace platform::win32 {

// A font of the form: its height in pixels of 96 per inch (a character's
// height, without the leading), in the form's font face.
struct StoredFont {
  int height = 0;
  bool bold = false;
  // None: the system's colour for window text.
  std::optional<COLORREF> colour;
};

struct StoredControl {
  enum class Kind { Button, Label, ProgressBar };
  Kind kind;
  std::string_view name;
  // In pixels of 96 per inch, relative to the form's client area.
  int left, top, width, height;
  // None: the form's font.
  std::optional<StoredFont> font;
  // A label as wide and high as its text.
  bool autoSize = false;
  // Shown when the form is.
  bool visible = true;
  // A progress bar's range, 0 to max.
  int max = 0;
};

struct StoredForm {
  std::string_view name;
  // The client area's size, in pixels of 96 per inch: the frame is the
  // system's, so the controls keep their places whatever its width.
  int clientWidth, clientHeight;
  COLORREF colour;
  StoredFont font;
  // In tab order: the first that takes the focus has it first. Labels take
  // none.
  std::span<const StoredControl> controls;
};

// The form's description of that name, or null.
const StoredForm* FindStoredForm(std::string_view name);

}  // namespace platform::win32

#endif  // WINDOW_PLATFORM_WIN32_STORED_FORM_H_
