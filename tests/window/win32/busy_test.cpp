// The window on Win32 while it converts: alive (painted, answering the
// system, closed promptly) and taking no input. What the conversion writes
// and shows is the form's, tested in tests/window/form/.
#include "tests/window/win32/win32_test_support.h"  // <windows.h> first

#include <commctrl.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <utility>

#include "convert/converter.h"

namespace window_testing {
namespace {

using platform::win32::WindowOf;

class Busy : public WindowTest {
 protected:
  const RepaintEveryBlock everyStep_;

  HWND bar() { return WindowOf(*form().TrackBar); }

  // Converts a file of that many records, calling during() at each step of
  // the bar; returns how many steps it made.
  int convertCallingAtEachStep(std::uint64_t records, const std::function<void()>& during = {}) {
    int steps = 0;
    const driver::Watch watch = driver::WatchPosition(*form().TrackBar, [&](int) {
      ++steps;
      if (during) during();
    });
    user.will(choose(recorderIn("LOG", records)));
    clickOpenConvert();
    return steps;
  }
};

// Counts the paints of a window while it lives.
class PaintCounter {
 public:
  explicit PaintCounter(HWND window) : window_(window) {
    SetWindowSubclass(window_, Count, 1, reinterpret_cast<DWORD_PTR>(&paints_));
  }
  ~PaintCounter() { RemoveWindowSubclass(window_, Count, 1); }
  PaintCounter(const PaintCounter&) = delete;
  PaintCounter& operator=(const PaintCounter&) = delete;
  int paints() const { return paints_; }

 private:
  static LRESULT CALLBACK Count(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                DWORD_PTR paints) {
    if (message == WM_PAINT) ++*reinterpret_cast<int*>(paints);
    return DefSubclassProc(window, message, wParam, lParam);
  }
  HWND window_;
  int paints_ = 0;
};

// The bar is painted during the conversion, at each step, not only afterwards.
TEST_F(Busy, TheProgressBarIsPaintedAsItAdvances) {
  const PaintCounter paints(bar());
  ASSERT_EQ(convertCallingAtEachStep(2 * convert::kRecordsPerBlock + 100), 3);
  EXPECT_GE(paints.paints(), 3);
  EXPECT_TRUE(isIdle());
}

// Uncovered while it converts, the whole window is repainted, not only the bar.
TEST_F(Busy, TheWholeWindowIsRepaintedWhileConverting) {
  const PaintCounter paints(WindowOf(form()));
  int paintsWhenAsked = -1;
  ASSERT_EQ(convertCallingAtEachStep(3 * convert::kRecordsPerBlock,
                                     [&] {
                                       if (paintsWhenAsked >= 0) return;
                                       paintsWhenAsked = paints.paints();
                                       // What the system asks of an uncovered window.
                                       InvalidateRect(WindowOf(form()), nullptr, TRUE);
                                     }),
            3);
  EXPECT_GT(paints.paints(), paintsWhenAsked);
}

// The window takes no input while it converts: clicks on the place of the
// hidden OPEN / CONVERT button and at SAVE AS..., and Space and Return for
// the button that had the focus, arriving meanwhile, are discarded. Held until
// the end, they would open a dialog by themselves.
TEST_F(Busy, InputDuringAConversionIsDiscardedNotReplayed) {
  bool sent = false;
  auto sendInput = [&] {
    if (std::exchange(sent, true)) return;
    for (HWND button : {WindowOf(*form().Button2), WindowOf(*form().Button1), WindowOf(form())}) {
      PostMessageW(button, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
      PostMessageW(button, WM_LBUTTONUP, 0, MAKELPARAM(10, 10));
    }
    for (const WPARAM key : {VK_SPACE, VK_RETURN}) {
      PostMessageW(WindowOf(*form().Button2), WM_KEYDOWN, key, 1);
      PostMessageW(WindowOf(*form().Button2), WM_KEYUP, key, 0xC0000001);
    }
  };
  ASSERT_EQ(convertCallingAtEachStep(2 * convert::kRecordsPerBlock, sendInput), 2);
  ASSERT_TRUE(sent);
  driver::ProcessEvents();
  EXPECT_EQ(user.seen(), std::vector<std::string>{kOpenDialog});
  EXPECT_TRUE(isIdle());
}

// The system asks a window whether it is alive by sending it a message and
// waiting: one that does not answer within seconds is shown as "not
// responding". While it converts, the window answers between the steps of
// its bar (each held up here a little, so that the conversion lasts).
TEST_F(Busy, TheWindowAnswersTheSystemWhileConverting) {
  HWND window = WindowOf(form());
  std::atomic<int> answered{0};
  std::atomic<bool> hung{false};
  std::atomic<bool> converting{true};
  std::thread asking;
  int answeredWhileConverting = 0;
  const int steps = convertCallingAtEachStep(20 * convert::kRecordsPerBlock, [&] {
    if (!asking.joinable()) {
      asking = std::thread([&] {
        for (int i = 0; i < 3 && converting; ++i) {
          DWORD_PTR result = 0;
          if (SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 2000, &result) != 0) {
            ++answered;
          }
          hung = hung || IsHungAppWindow(window);
        }
      });
    }
    answeredWhileConverting = answered;
    Sleep(20);
  });
  converting = false;
  asking.join();
  EXPECT_EQ(steps, 20);
  EXPECT_EQ(answeredWhileConverting, 3);
  EXPECT_FALSE(hung);
}

// Closed from its title bar while it converts, the window stops the
// conversion at once, leaves the earlier converted file as it was, and
// closes once the command has ended.
TEST_F(Busy, ClosingFromTheTitleBarStopsTheConversion) {
  const fs::path recorder = recorderIn("LOG", 4 * convert::kRecordsPerBlock);
  testing_support::writeFile(recorder.parent_path() / "CONVFILE.TXT", "earlier\r\n");
  int steps = 0;
  const driver::Watch watch = driver::WatchPosition(*form().TrackBar, [&](int) {
    if (++steps == 1) SendMessageW(WindowOf(form()), WM_SYSCOMMAND, SC_CLOSE, 0);
  });
  user.will(choose(recorder));
  clickOpenConvert();
  EXPECT_TRUE(form().Visible()) << "closed before the conversion stopped";
  runPostedWork();
  EXPECT_EQ(steps, 1);
  EXPECT_EQ(readText(recorder.parent_path() / "CONVFILE.TXT"), "earlier\r\n");
  EXPECT_EQ(namesIn(recorder.parent_path()), (std::vector<std::string>{"A.REC", "CONVFILE.TXT"}));
  EXPECT_FALSE(form().Visible());
}

// The busy cursor shows over the window while it converts.
TEST_F(Busy, TheCursorIsTheBusyOneWhileConverting) {
  HWND window = WindowOf(form());
  HCURSOR shown = nullptr;
  convertCallingAtEachStep(2 * convert::kRecordsPerBlock, [&] {
    if (shown != nullptr) return;
    SendMessageW(window, WM_SETCURSOR, reinterpret_cast<WPARAM>(window),
                 MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    shown = GetCursor();
  });
  EXPECT_EQ(shown, LoadCursorW(nullptr, IDC_WAIT));
}

// The busy cursor shows over the window while SAVE AS... copies, as while it
// converts: the copy leaves the buttons as they were, and the cursor alone
// says why clicks are discarded; the arrow is back once it has ended. The
// look is posted before the click, to run in the busy loop while the copy of
// a large converted file without data (no room taken to read it) goes on.
TEST_F(Busy, TheCursorIsTheBusyOneWhileCopying) {
  HWND window = WindowOf(form());
  constexpr std::uintmax_t kLargeFile = std::uintmax_t{64} << 20;
  {
    testing_support::writeFile(scratch() / "CONVFILE.TXT", "");
    fs::resize_file(scratch() / "CONVFILE.TXT", kLargeFile);
  }
  const auto cursorShown = [window] {
    SendMessageW(window, WM_SETCURSOR, reinterpret_cast<WPARAM>(window),
                 MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    return GetCursor();
  };
  HCURSOR shown = nullptr;
  form().Post([&] { shown = cursorShown(); });
  user.will(choose(folder("OUT") / "day1.txt"));
  clickSaveAs();
  EXPECT_EQ(shown, LoadCursorW(nullptr, IDC_WAIT));
  EXPECT_EQ(fs::file_size(scratch() / "OUT" / "day1.txt"), kLargeFile);
  EXPECT_EQ(cursorShown(), LoadCursorW(nullptr, IDC_ARROW));
  EXPECT_TRUE(isIdle());
}

}  // namespace
}  // namespace window_testing
