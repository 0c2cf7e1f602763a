// The system's own dialogs and boxes as the Win32 platform shows them for
// the program's requests, answered here as a person would: their captions,
// texts, icons and buttons, the file dialogs' filters, typed names and
// default extension, the working directory they leave, and a box made wide
// enough for its caption.
#include "tests/window/win32/win32_test_support.h"  // <windows.h> first

#include <functional>

#include "files/path_text.h"
#include "tests/support/reference_converter.h"

namespace window_testing {
namespace {

using platform::win32::Wide;

class SystemDialogsTest : public WindowTest {
 protected:
  SystemDialogs dialogs;
};

// Each box the program shows, as the system draws it, and what the button
// pressed returns; Escape answers Cancel where the box has that button.
TEST_F(SystemDialogsTest, BoxesAreDrawnAsAskedAndReturnTheButtonPressed) {
  struct Case {
    const char* name;
    std::function<int()> show;
    SystemDialogs::Answer answer;
    int result;
    std::string shown;
  };
  auto fileError = [] {
    return platform::Application->MessageBox(FileErrorText, FileErrorCaption,
                                             platform::kMessageBoxOkCancel);
  };
  auto overwrite = [] {
    return platform::MessageDlg("Overwrite day1.txt ?", platform::mtConfirmation,
                                {platform::mbOK, platform::mbCancel}, 0);
  };
  auto escape = [](HWND box) { PostMessageW(GetDlgItem(box, IDOK), WM_KEYDOWN, VK_ESCAPE, 1); };
  const Case cases[] = {
      {"file error, OK", fileError, Click(IDOK), platform::kMessageBoxResultOk, kFileErrorBox},
      {"file error, Cancel", fileError, Click(IDCANCEL), platform::kMessageBoxResultCancel,
       kFileErrorBox},
      {"file error, Escape", fileError, escape, platform::kMessageBoxResultCancel, kFileErrorBox},
      {"drop refused",
       [] {
         return platform::Application->MessageBox(
             "Only one file can be converted at a time. Drop a single recorder file.", "Drop",
             platform::kMessageBoxOk);
       },
       Click(IDOK), platform::kMessageBoxResultOk, kDropSeveralBox},
      {"error report",
       [] {
         platform::Application->ShowException(platform::Exception("Stream read error"));
         return 0;
       },
       Click(IDOK), 0, errorReport("Stream read error.")},
      {"overwrite, OK", overwrite, Click(IDOK), platform::mrOk, overwriteQuestion("day1.txt")},
      {"overwrite, Cancel", overwrite, Click(IDCANCEL), platform::mrCancel,
       overwriteQuestion("day1.txt")},
  };
  std::vector<std::string> expected;
  for (const auto& [name, show, answer, result, shown] : cases) {
    SCOPED_TRACE(name);
    dialogs.will(answer);
    EXPECT_EQ(show(), result);
    expected.push_back(shown);
  }
  EXPECT_EQ(dialogs.seen(), expected);
}

// The texts reach the system's box whole, whatever their characters.
TEST_F(SystemDialogsTest, ABoxShowsATextBeyondAsciiAsItIs) {
  const std::string question = "Overwrite \u03a9mega \u0434\u0435\u043d\u044c.txt ?";
  dialogs.will(Click(IDOK));
  EXPECT_EQ(platform::MessageDlg(question, platform::mtConfirmation,
                                 {platform::mbOK, platform::mbCancel}, 0),
            platform::mrOk);
  EXPECT_EQ(dialogs.seen(),
            std::vector<std::string>{"box \"Confirm\" \"" + question + "\" question OK+Cancel"});
}

// The title bar shows the application's title whole over a short report: the
// box is made at least as wide as its caption needs.
TEST_F(SystemDialogsTest, ABoxIsWideEnoughForItsCaption) {
  int boxWidth = 0;
  int captionWidth = 0;
  dialogs.will(Looking(
      [&](HWND box) {
        RECT frame{};
        GetWindowRect(box, &frame);
        boxWidth = frame.right - frame.left;
        NONCLIENTMETRICSW metrics{};
        metrics.cbSize = sizeof metrics;
        SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
        HDC screen = GetDC(nullptr);
        HFONT font = CreateFontIndirectW(&metrics.lfCaptionFont);
        HGDIOBJ previous = SelectObject(screen, font);
        SIZE text{};
        const std::wstring caption = Wide(ApplicationTitle);
        GetTextExtentPoint32W(screen, caption.c_str(), static_cast<int>(caption.size()), &text);
        SelectObject(screen, previous);
        DeleteObject(font);
        ReleaseDC(nullptr, screen);
        captionWidth = text.cx + metrics.iCaptionWidth;  // and the close button beside it
      },
      Click(IDOK)));
  platform::Application->ShowException(platform::Exception("Stream read error"));
  EXPECT_GT(captionWidth, 0);
  EXPECT_GE(boxWidth, captionWidth);
}

// The boxes are modal to the window: it takes no clicks while one is open.
TEST_F(SystemDialogsTest, ABoxDisablesTheWindowWhileItIsOpen) {
  bool enabledMeanwhile = true;
  dialogs.will(
      Looking([&](HWND) { enabledMeanwhile = IsWindowEnabled(platform::win32::WindowOf(form())); },
              Click(IDOK)));
  platform::Application->MessageBox(FileErrorText, FileErrorCaption, platform::kMessageBoxOkCancel);
  EXPECT_FALSE(enabledMeanwhile);
  EXPECT_TRUE(IsWindowEnabled(platform::win32::WindowOf(form())));
}

// The open dialog starts in the working folder, lists recorder files alone
// and takes a typed name in its folder; the next time it proposes the file
// chosen. The save dialog adds .txt to a name typed without an extension.
TEST_F(SystemDialogsTest, FileDialogsStartInTheWorkingFolderAndTakeTypedNames) {
  const fs::path recorder = recorderIn(".", 20, "day.rec").lexically_normal();
  std::wstring startedIn;
  auto folderShown = [&](HWND) {
    startedIn.assign(MAX_PATH, L'\0');
    startedIn.resize(GetCurrentDirectoryW(MAX_PATH, startedIn.data()));
  };
  dialogs.will(Looking(folderShown, TypeFileName("day.rec")));
  clickOpenConvert();
  EXPECT_EQ(fs::path(startedIn), scratch());
  EXPECT_EQ(form().OpenDialog1->FileName, recorder);
  EXPECT_EQ(readText(scratch() / "CONVFILE.TXT"),
            testing_support::referenceConvert(readText(recorder)));

  std::string proposed;
  dialogs.will(Looking([&](HWND dialog) { proposed = TextOf(GetDlgItem(dialog, kFileNameField)); },
                       Click(IDCANCEL)));
  clickOpenConvert();
  EXPECT_EQ(fs::path(proposed).filename(), "day.rec");

  dialogs.will(TypeFileName("day1"));
  clickSaveAs();
  EXPECT_EQ(form().SaveDialog1->FileName, scratch() / "day1.txt");
  EXPECT_EQ(readText(scratch() / "day1.txt"), readText(scratch() / "CONVFILE.TXT"));
  EXPECT_EQ(dialogs.seen(), (std::vector<std::string>{"open dialog \"Recorder File (*.rec)\"",
                                                      "open dialog \"Recorder File (*.rec)\"",
                                                      "save dialog \"Text file; All files\""}));
}

// The dialog moves the working directory as the user goes from folder to
// folder: cancelled, it is where it was; confirmed, at the chosen file's.
TEST_F(SystemDialogsTest, ACancelledDialogLeavesTheWorkingDirectory) {
  const fs::path log = folder("LOG");
  auto wander = [&](HWND dialog) {
    SetDlgItemTextW(dialog, kFileNameField, log.native().c_str());
    SendMessageW(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);  // opens the folder
    PostMessageW(GetDlgItem(dialog, IDCANCEL), BM_CLICK, 0, 0);
  };
  dialogs.will(wander);
  clickOpenConvert();
  EXPECT_EQ(currentDirectory(), scratch());
  EXPECT_TRUE(ConvertDir.empty());

  recorderIn("LOG", 3);
  dialogs.will(TypeFileName(files::utf8Of(log / "A.REC")));
  clickOpenConvert();
  EXPECT_EQ(currentDirectory(), log);
  EXPECT_EQ(ConvertDir, log);
}

// A name typed that names no file is returned all the same, and the
// conversion reports it with the file-error box.
TEST_F(SystemDialogsTest, ATypedNameThatIsNoFileGetsTheFileErrorBox) {
  dialogs.will(TypeFileName("missing.rec")).will(Click(IDOK));
  clickOpenConvert();
  EXPECT_EQ(dialogs.seen(),
            (std::vector<std::string>{"open dialog \"Recorder File (*.rec)\"", kFileErrorBox}));
  EXPECT_TRUE(ConvertDir.empty());
  EXPECT_TRUE(isIdle());
}

}  // namespace
}  // namespace window_testing
