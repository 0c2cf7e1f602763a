// Drag and drop on Win32: the window takes files as the system hands them
// over (WM_DROPFILES, as a copy: the system never moves them), anywhere on
// it; a drop while it converts is discarded. What the form makes of a drop is
// tested in tests/window/form/drop_test.cpp.
#include "tests/window/win32/win32_test_support.h"  // <windows.h> first

#include <utility>

#include "convert/converter.h"

namespace window_testing {
namespace {

using platform::win32::WindowOf;

class DropEvents : public WindowTest {
 protected:
  // The point in the window's client area at the middle of control.
  POINT middleOf(HWND control) {
    RECT place{};
    GetWindowRect(control, &place);
    POINT at{(place.left + place.right) / 2, (place.top + place.bottom) / 2};
    ScreenToClient(WindowOf(form()), &at);
    return at;
  }
};

// The system hands the window drops of files because the window asks for
// them (the extended style the shell looks for).
TEST_F(DropEvents, TheWindowTakesDropsOfFiles) {
  EXPECT_NE(GetWindowLongPtrW(WindowOf(form()), GWL_EXSTYLE) & WS_EX_ACCEPTFILES, 0);
}

// The buttons and labels take no drops of their own: the whole window does.
TEST_F(DropEvents, AnyPartOfTheWindowTakesAFile) {
  const fs::path recorder = recorderIn("LOG", 1);
  const POINT points[] = {middleOf(WindowOf(*form().Button2)),
                          middleOf(WindowOf(*form().Button1)),
                          middleOf(WindowOf(*form().Label2)),
                          {2, 2}};
  for (const POINT& at : points) {
    SCOPED_TRACE(std::to_string(at.x) + "," + std::to_string(at.y));
    fs::remove(recorder.parent_path() / "CONVFILE.TXT");
    EXPECT_NE(SendMessageW(WindowOf(form()), WM_DROPFILES,
                           reinterpret_cast<WPARAM>(MakeDrop({recorder}, at)), 0),
              0);
    runPostedWork();
    EXPECT_TRUE(fs::exists(recorder.parent_path() / "CONVFILE.TXT"));
  }
  EXPECT_TRUE(user.seen().empty());
}

// While a dialog or a box of the window is open, the window takes no drop,
// as it takes no click: the command that showed it has not ended.
TEST_F(DropEvents, NoDropIsTakenWhileADialogIsOpen) {
  const fs::path recorder = recorderIn("LOG", 1);
  HWND window = WindowOf(form());
  EnableWindow(window, FALSE);  // as a modal dialog over it does
  EXPECT_EQ(
      SendMessageW(window, WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop({recorder}, {2, 2})), 0),
      0);
  EnableWindow(window, TRUE);
  runPostedWork();
  EXPECT_FALSE(fs::exists(recorder.parent_path() / "CONVFILE.TXT"));
  EXPECT_TRUE(ConvertDir.empty());
}

// The window takes no input while it converts: a drop that arrives meanwhile
// is discarded (and its handle freed), not held until the window is Idle
// again and then taken as if the user had just made it.
TEST_F(DropEvents, ADropDuringAConversionIsDiscarded) {
  const RepaintEveryBlock everyStep;
  const fs::path first = recorderIn("LOG1", 2 * convert::kRecordsPerBlock);
  const fs::path second = recorderIn("LOG2", 5);
  bool posted = false;
  const driver::Watch watch = driver::WatchPosition(*form().TrackBar, [&](int) {
    if (std::exchange(posted, true)) return;
    PostMessageW(WindowOf(form()), WM_DROPFILES,
                 reinterpret_cast<WPARAM>(MakeDrop({second}, middleOf(WindowOf(*form().Button2)))),
                 0);
  });
  EXPECT_TRUE(driver::Drop(form(), {driver::Dropped::file(first)}));
  runPostedWork();
  ASSERT_TRUE(posted);
  driver::ProcessEvents();
  EXPECT_EQ(ConvertDir, first.parent_path());
  EXPECT_FALSE(fs::exists(second.parent_path() / "CONVFILE.TXT"));
  EXPECT_TRUE(isIdle());
}

}  // namespace
}  // namespace window_testing
