// The main window, Form1, as Win32 builds it: 356 x 252 pixels with the
// classic frame (4-pixel borders, a 19-pixel caption), so a client area of
// 348 x 225 that keeps its size whatever frame the system draws. Text
// heights are those of MS Sans Serif: 11 pixels (8 point) for the form and
// its buttons, 13 (10 point) for the instructions, 16 (12 point) for the
// heading.
#include <array>

#include "window/platform/win32/stored_form.h"

namespace platform::win32 {
namespace {

constexpr COLORREF kSilver = RGB(192, 192, 192);
constexpr COLORREF kNavy = RGB(0, 0, 128);

constexpr StoredFont kFormFont{11, false, std::nullopt};
constexpr StoredFont kInstructionFont{13, false, kNavy};
constexpr StoredFont kHeadingFont{16, true, kNavy};

using Kind = StoredControl::Kind;

constexpr std::array kForm1Controls{
    StoredControl{Kind::Button, "Button2", 24, 184, 137, 25, kFormFont},
    StoredControl{Kind::Button, "Button1", 192, 184, 129, 25, std::nullopt},
    StoredControl{Kind::ProgressBar, "TrackBar", 24, 160, 297, 16, std::nullopt, false, false, 100},
    StoredControl{Kind::Label, "Label1", 24, 8, 149, 20, kHeadingFont, true},
    StoredControl{Kind::Label, "Label2", 24, 40, 295, 16, kInstructionFont, true},
    StoredControl{Kind::Label, "Label3", 24, 72, 227, 16, kInstructionFont, true},
    StoredControl{Kind::Label, "Label4", 24, 104, 266, 16, kInstructionFont, true},
    StoredControl{Kind::Label, "Label5", 24, 136, 285, 16, kInstructionFont, true},
};

constexpr StoredForm kForm1{"Form1", 348, 225, kSilver, kFormFont, kForm1Controls};

}  // namespace

const StoredForm* FindStoredForm(std::string_view name) {
  return name == kForm1.name ? &kForm1 : nullptr;
}

}  // namespace platform::win32
