// The window as it starts on Win32: its layout, fonts, colours, focus and
// icon as the system draws them.
#include "tests/window/win32/win32_test_support.h"  // <windows.h> first

#include <commctrl.h>

#include <vector>

namespace window_testing {
namespace {

using platform::win32::WindowOf;

constexpr COLORREF kSilver = RGB(192, 192, 192);
constexpr COLORREF kNavy = RGB(0, 0, 128);

// A control's place in its form's client area.
struct Place {
  LONG left, top, width, height;
  LONG right() const { return left + width; }
  LONG bottom() const { return top + height; }
  friend bool operator==(const Place&, const Place&) = default;
  friend void PrintTo(const Place& place, std::ostream* out) {
    *out << "{" << place.left << ", " << place.top << ", " << place.width << " x " << place.height
         << "}";
  }
};

Place PlaceOf(HWND control) {
  RECT rect{};
  GetWindowRect(control, &rect);
  MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&rect), 2);
  return {rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
}

SIZE ClientSize(HWND window) {
  RECT client{};
  GetClientRect(window, &client);
  return {client.right, client.bottom};
}

LOGFONTW FontOf(HWND control) {
  LOGFONTW font{};
  GetObjectW(reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)), sizeof font, &font);
  return font;
}

class StartUp : public WindowTest {
 protected:
  HWND window() { return WindowOf(form()); }
  // Label1 ... Label5.
  HWND label(int number) {
    platform::TLabel* const labels[] = {form().Label1, form().Label2, form().Label3, form().Label4,
                                        form().Label5};
    return WindowOf(*labels[number - 1]);
  }
  // Makes the window the one the user is at, as a click on it does.
  void activate() {
    SetForegroundWindow(window());
    SetActiveWindow(window());
    driver::ProcessEvents();
  }
  // A key pressed and released at the focused control, through the loop.
  void pressKey(WORD key) {
    for (const UINT message : {WM_KEYDOWN, WM_KEYUP}) {
      PostMessageW(GetFocus(), message, key, message == WM_KEYDOWN ? 1 : 0xC0000001);
    }
    driver::ProcessEvents();
  }
};

TEST_F(StartUp, WindowIsIdleWithOpenConvertFocusedAndTabsToSaveAs) {
  activate();
  EXPECT_EQ(TextOf(window()), "RECORDED DATA CONVERT (V2.0)");
  EXPECT_TRUE(isIdle());
  EXPECT_EQ(GetFocus(), WindowOf(*form().Button2));
  pressKey(VK_TAB);  // tab order: OPEN / CONVERT, then SAVE AS...
  EXPECT_EQ(GetFocus(), WindowOf(*form().Button1));
  pressKey(VK_TAB);  // the progress bar and the labels take no focus
  EXPECT_EQ(GetFocus(), WindowOf(*form().Button2));
  PBRANGE range{};
  SendMessageW(WindowOf(*form().TrackBar), PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
  EXPECT_EQ(range.iLow, 0);
  EXPECT_EQ(range.iHigh, 100);
}

// Return presses the focused button, as in a dialog.
TEST_F(StartUp, ReturnPressesTheFocusedButton) {
  activate();
  user.will(cancel());
  pressKey(VK_RETURN);
  pressKey(VK_TAB);
  user.will(press(platform::Button::Ok));  // no CONVFILE.TXT: the warning
  pressKey(VK_RETURN);
  EXPECT_EQ(user.seen(), (std::vector<std::string>{kOpenDialog, kWarningBox}));
}

TEST_F(StartUp, ControlsSitWhereTheLayoutPutsThem) {
  struct Placement {
    HWND control;
    Place place;
  };
  const Placement placements[] = {
      {WindowOf(*form().TrackBar), {24, 160, 297, 16}},
      {WindowOf(*form().Button2), {24, 184, 137, 25}},
      {WindowOf(*form().Button1), {192, 184, 129, 25}},
  };
  for (const auto& [control, place] : placements) {
    EXPECT_EQ(PlaceOf(control), place) << TextOf(control);
  }
  EXPECT_EQ(TextOf(WindowOf(*form().Button2)), "OPEN / CONVERT");
  EXPECT_EQ(TextOf(WindowOf(*form().Button1)), "SAVE AS...");
  for (HWND button : {WindowOf(*form().Button1), WindowOf(*form().Button2)}) {
    EXPECT_EQ(FontOf(button).lfHeight, -11);
  }
  // The client area of the original's 356 x 252 outer size with the classic
  // frame; wider only if the font that stands in needs it.
  EXPECT_EQ(ClientSize(window()).cy, 225);
  EXPECT_GE(ClientSize(window()).cx, 348);
  const LONG_PTR style = GetWindowLongPtrW(window(), GWL_STYLE);
  EXPECT_EQ(style & WS_OVERLAPPEDWINDOW, WS_OVERLAPPEDWINDOW)  // sizeable, menu, both boxes
      << std::hex << style;
}

TEST_F(StartUp, LabelsShowTheirWholeTextsInTheirFonts) {
  const std::wstring face = platform::win32::ChooseFontFace(platform::win32::PreferredFontFaces());
  for (int number = 1; number <= 5; ++number) {
    const DesignedLabel& designed = kDesignedLabels[number - 1];
    SCOPED_TRACE(designed.text);
    EXPECT_EQ(TextOf(label(number)), designed.text);
    const Place place = PlaceOf(label(number));
    EXPECT_EQ(place.left, designed.left);
    EXPECT_EQ(place.top, designed.top);
    const LOGFONTW font = FontOf(label(number));
    EXPECT_EQ(font.lfHeight, -designed.fontHeight);
    EXPECT_EQ(font.lfWeight, designed.bold ? FW_BOLD : FW_NORMAL);
    EXPECT_EQ(std::wstring(font.lfFaceName), face);
    // Nothing clipped: the window holds the label, whatever the font's widths.
    EXPECT_LE(place.right(), ClientSize(window()).cx);
  }
}

// The layout was measured in MS Sans Serif: where the system has it, each
// text fits the size its label was designed with, and the window keeps its
// designed size.
TEST_F(StartUp, InMsSansSerifTheTextsFitTheDesignedLayout) {
  if (!platform::win32::FontFaceInstalled(L"MS Sans Serif")) {
    GTEST_SKIP() << "MS Sans Serif is not installed here";
  }
  for (int number = 1; number <= 5; ++number) {
    SCOPED_TRACE(number);
    EXPECT_EQ(std::wstring(FontOf(label(number)).lfFaceName), L"MS Sans Serif");
    const Place place = PlaceOf(label(number));
    EXPECT_LE(place.width, kDesignedLabels[number - 1].width);
    EXPECT_LE(place.height, kDesignedLabels[number - 1].height);
  }
  EXPECT_EQ(ClientSize(window()).cx, 348);
}

// The form's faces in the order they are tried: a face that is not installed
// is passed over, and without any the system's own message face stands in.
TEST(FontFaces, TheFirstInstalledIsTakenAndTheMessageFaceWithoutAny) {
  using platform::win32::ChooseFontFace;
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0));
  EXPECT_EQ(ChooseFontFace({L"No Such Face At All"}), metrics.lfMessageFont.lfFaceName);
  EXPECT_FALSE(platform::win32::FontFaceInstalled(L"No Such Face At All"));
  const std::wstring installed = L"Courier New";  // or what the system has under that name
  if (platform::win32::FontFaceInstalled(installed)) {
    EXPECT_EQ(ChooseFontFace({L"No Such Face At All", installed}), installed);
  }
  EXPECT_EQ(platform::win32::PreferredFontFaces().front(), L"MS Sans Serif");
}

// Dragging the frame stops at the client area of 348 x 225, as on Qt.
void ExpectDraggingTheFrameToStopAtTheDesignedClientSize(HWND window) {
  MINMAXINFO limits{};
  SendMessageW(window, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
  RECT smallest{0, 0, 348, 225};
  AdjustWindowRectEx(&smallest, static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE)));
  EXPECT_EQ(limits.ptMinTrackSize.x, smallest.right - smallest.left);
  EXPECT_EQ(limits.ptMinTrackSize.y, smallest.bottom - smallest.top);
}

// On a screen of another scale (here 150 %, as the system tells a window moved
// there), the controls, their fonts and the window grow with it, and shrink
// back on a screen of 96 pixels per inch.
TEST_F(StartUp, FollowsTheScreensScale) {
  auto scaleTo = [&](int dpi) {
    RECT suggested{};
    GetWindowRect(window(), &suggested);
    SendMessageW(window(), WM_DPICHANGED, MAKEWPARAM(dpi, dpi),
                 reinterpret_cast<LPARAM>(&suggested));
  };
  scaleTo(144);
  EXPECT_EQ(PlaceOf(WindowOf(*form().Button2)), (Place{36, 276, 206, 38}));
  EXPECT_EQ(PlaceOf(WindowOf(*form().Button1)), (Place{288, 276, 194, 38}));
  EXPECT_EQ(FontOf(WindowOf(*form().Button2)).lfHeight, -17);
  EXPECT_EQ(FontOf(label(1)).lfHeight, -24);
  EXPECT_EQ(ClientSize(window()).cy, 338);
  EXPECT_GE(ClientSize(window()).cx, 522);
  scaleTo(96);
  EXPECT_EQ(PlaceOf(WindowOf(*form().Button2)), (Place{24, 184, 137, 25}));
  EXPECT_EQ(FontOf(label(1)).lfHeight, -16);
  EXPECT_EQ(ClientSize(window()).cy, 225);
  ExpectDraggingTheFrameToStopAtTheDesignedClientSize(window());
}

// Smaller, the window would cut off the controls, which keep their places.
TEST_F(StartUp, CannotBeMadeSmallerThanItsDesignedSize) {
  RECT before{};
  GetWindowRect(window(), &before);
  SetWindowPos(window(), nullptr, 0, 0, 200, 120, SWP_NOMOVE | SWP_NOZORDER);
  RECT after{};
  GetWindowRect(window(), &after);
  EXPECT_EQ(after.right - after.left, before.right - before.left);
  EXPECT_EQ(after.bottom - after.top, before.bottom - before.top);
  EXPECT_EQ(ClientSize(window()).cy, 225);
  ExpectDraggingTheFrameToStopAtTheDesignedClientSize(window());
}

TEST_F(StartUp, PaintsSilverBackgroundAndNavyText) {
  UpdateWindow(window());
  HDC dc = GetDC(window());
  EXPECT_EQ(GetPixel(dc, 4, 4), kSilver);
  const Place text = PlaceOf(label(2));
  bool navyFound = false;
  for (LONG y = text.top; y < text.bottom() && !navyFound; ++y) {
    for (LONG x = text.left; x < text.right() && !navyFound; ++x) {
      navyFound = GetPixel(dc, x, y) == kNavy;
    }
  }
  ReleaseDC(window(), dc);
  EXPECT_TRUE(navyFound);
}

// The icon comes from the program's resources, the same picture as the
// program's file shows.
TEST_F(StartUp, CarriesTheProgramsIcon) {
  const auto icon = reinterpret_cast<HICON>(GetClassLongPtrW(window(), GCLP_HICON));
  ASSERT_NE(icon, nullptr);
  ICONINFO info{};
  ASSERT_TRUE(GetIconInfo(icon, &info));
  BITMAP picture{};
  GetObjectW(info.hbmColor != nullptr ? info.hbmColor : info.hbmMask, sizeof picture, &picture);
  EXPECT_EQ(picture.bmWidth, GetSystemMetrics(SM_CXICON));
  if (info.hbmColor != nullptr) DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
}

}  // namespace
}  // namespace window_testing
