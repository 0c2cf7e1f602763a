// What a console shows: the progress line redrawn in place through the
// console's own calls, and rec2txt.exe's messages with names no code page
// holds, as the console's characters. Run on a console (CTest starts it on a
// pseudo-terminal, which Wine makes a console of); what is read back is the
// console's screen buffer.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "files/path_text.h"
#include "files/standard_streams.h"
#include "recorder/record_encoder.h"
#include "tests/support/test_support.h"

namespace {

using files::StandardStream;

HANDLE console() { return ::GetStdHandle(STD_ERROR_HANDLE); }

// The console's rows, as its screen buffer holds them, blanks at their ends
// left out.
std::vector<std::wstring> screenRows() {
  CONSOLE_SCREEN_BUFFER_INFO screen{};
  if (!::GetConsoleScreenBufferInfo(console(), &screen)) return {};
  std::vector<std::wstring> rows;
  for (SHORT y = 0; y <= screen.dwCursorPosition.Y; ++y) {
    std::wstring row(static_cast<std::size_t>(screen.dwSize.X), L' ');
    DWORD read = 0;
    ::ReadConsoleOutputCharacterW(console(), row.data(), static_cast<DWORD>(row.size()),
                                  COORD{0, y}, &read);
    row.resize(row.find_last_not_of(L' ') + 1);
    rows.push_back(row);
  }
  return rows;
}

std::wstring cursorRow() {
  const std::vector<std::wstring> rows = screenRows();
  return rows.empty() ? L"" : rows.back();
}

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!files::isTerminal(StandardStream::Error)) {
      GTEST_SKIP() << "standard error is no console here";
    }
    files::writeStandard(StandardStream::Error, "\n");  // a row of its own
  }
};

// The line is rewritten in place, the rest of it blanked, whatever it
// showed before; the cursor stays at the end of the text.
TEST_F(ConsoleTest, TheLineIsRedrawnInPlace) {
  files::redrawTerminalLine(StandardStream::Error, "a long line of progress, 10%");
  files::redrawTerminalLine(StandardStream::Error, "\xce\xa9 20%");
  EXPECT_EQ(cursorRow(), L"\u03a9 20%");
  CONSOLE_SCREEN_BUFFER_INFO screen{};
  ASSERT_TRUE(::GetConsoleScreenBufferInfo(console(), &screen));
  EXPECT_EQ(screen.dwCursorPosition.X, 5);
  files::redrawTerminalLine(StandardStream::Error, "");
  EXPECT_EQ(cursorRow(), L"");
}

// rec2txt.exe on this console: its progress, redrawn while it converts, is
// gone when it ends, and its summary names the file as it is named.
TEST_F(ConsoleTest, Rec2txtShowsProgressAndNamesOnTheConsole) {
  const testing_support::TempDir dir;
  const std::string name = "\xce\xa9mega\xe6\x97\xa5\xe8\xaa\x8c";  // Ωmega日誌
  testing_support::writeFile(dir / (name + ".rec"), recorder::encoding::recorderFile(2'000'000, 3));
  std::wstring command = L"\"" + std::filesystem::path(REC2TXT_PATH).native() + L"\" \"" +
                         files::pathFromUtf8(name).native() + L".rec\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  // The child has this console for its standard streams.
  ASSERT_TRUE(::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               dir.path().c_str(), &startup, &child));
  ::WaitForSingleObject(child.hProcess, INFINITE);
  DWORD status = 1;
  ::GetExitCodeProcess(child.hProcess, &status);
  ::CloseHandle(child.hProcess);
  ::CloseHandle(child.hThread);
  EXPECT_EQ(status, 0u);

  const std::wstring wideName = files::pathFromUtf8(name).native();
  const std::wstring summary = wideName + L".rec -> " + wideName + L".txt: 2000000 records, ";
  const std::vector<std::wstring> rows = screenRows();
  ASSERT_GE(rows.size(), 2u);
  // The summary is longer than the console is wide: it starts a row of its own.
  EXPECT_EQ(std::count_if(rows.begin(), rows.end(),
                          [&](const std::wstring& row) { return row.rfind(summary, 0) == 0; }),
            1);
  EXPECT_EQ(rows.back(), L"") << "the progress line is blanked";
  for (const std::wstring& row : rows) EXPECT_EQ(row.find(L"% "), std::wstring::npos);
}

}  // namespace
