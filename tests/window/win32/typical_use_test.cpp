// The typical use from start to end on Win32, through the application
// object's own message loop as the program runs it: start, convert, save
// under another name, close.
#include "tests/window/win32/win32_test_support.h"  // <windows.h> first

#include <functional>

#include "tests/support/reference_converter.h"

namespace window_testing {
namespace {

using platform::win32::WindowOf;

// Runs once from the message loop, as soon as it runs.
std::function<void()>* scripted = nullptr;
void CALLBACK RunScript(HWND, UINT, UINT_PTR timer, DWORD) {
  KillTimer(nullptr, timer);
  if (scripted != nullptr) (*scripted)();
}

TEST(TypicalUse, StartConvertSaveAsAndClose) {
  const TypicalUseFolders folders;
  const testing_support::TempDir& scratch = folders.scratch;
  const fs::path& recorder = folders.recorder;
  FakeUser user;

  platform::Application->CreateForm(Form1);
  std::function<void()> script = [&] {
    HWND window = WindowOf(*Form1);
    // 1. Shown centred on the desktop, Idle, OPEN / CONVERT focused.
    RECT frame{};
    GetWindowRect(window, &frame);
    RECT desktop{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &desktop, 0);
    EXPECT_LE(std::abs((frame.left + frame.right) - (desktop.left + desktop.right)), 2);
    EXPECT_LE(std::abs((frame.top + frame.bottom) - (desktop.top + desktop.bottom)), 2);
    EXPECT_FALSE(Form1->TrackBar->Visible());
    EXPECT_EQ(GetFocus(), WindowOf(*Form1->Button2));

    // 2.-5. OPEN / CONVERT: the bar shows 0 ... 500 in place of the buttons,
    // CONVFILE.TXT appears beside A.REC, and the window is Idle again.
    int maximumShown = -1;
    const driver::Watch shown = driver::WatchShown(*Form1->TrackBar, [&] {
      maximumShown = Form1->TrackBar->Max();
      EXPECT_FALSE(Form1->Button1->Visible() || Form1->Button2->Visible());
    });
    user.will(choose(recorder));
    SendMessageW(WindowOf(*Form1->Button2), BM_CLICK, 0, 0);
    EXPECT_EQ(maximumShown, 500);
    EXPECT_EQ(Form1->TrackBar->Position(), 500);
    EXPECT_EQ(currentDirectory(), recorder.parent_path());
    EXPECT_EQ(ConvertDir, recorder.parent_path());
    EXPECT_EQ(readText(scratch / "LOG/CONVFILE.TXT"),
              testing_support::referenceConvert(readText(recorder)));
    EXPECT_FALSE(Form1->TrackBar->Visible());
    EXPECT_TRUE(Form1->Button1->Visible() && Form1->Button2->Visible());

    // 6. SAVE AS... to a new file: no question, a byte-for-byte copy, and
    // the working directory follows the choice.
    user.will(choose(scratch / "OUT" / "day1.txt"));
    SendMessageW(WindowOf(*Form1->Button1), BM_CLICK, 0, 0);
    EXPECT_EQ(readText(scratch / "OUT/day1.txt"), readText(scratch / "LOG/CONVFILE.TXT"));
    EXPECT_EQ(currentDirectory(), scratch / "OUT");

    // 7. Closing the window ends the program.
    PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
  };
  scripted = &script;
  SetTimer(nullptr, 0, 0, RunScript);
  EXPECT_EQ(platform::Application->Run(), 0);
  scripted = nullptr;
  EXPECT_EQ(user.seen(), (std::vector<std::string>{kOpenDialog, kSaveDialog}));
  EXPECT_FALSE(Form1->Visible());
}

}  // namespace
}  // namespace window_testing
