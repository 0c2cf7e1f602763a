// rec2txt.exe's cases of its own: names that no ANSI code page holds, the
// text's CR LF on a pipe, standard input that is a pipe, a file another
// program holds open, the devices' names, the wildcards cmd.exe hands on,
// the help, and a run ended from outside, which leaves nothing behind.
#include <windows.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "files/path_text.h"
#include "tests/rec2txt/rec2txt_fixture.h"
#include "tests/support/reference_converter.h"

namespace {

using namespace rec2txt_testing;
using testing_support::listDir;
using testing_support::ProcessResult;
using testing_support::readFile;
using testing_support::referenceConvert;
using testing_support::writeFile;
namespace fs = std::filesystem;

class Rec2txtWindowsTest : public Rec2txtTest {
 protected:
  // A file held open by "another program": this one, sharing only reading
  // (as an editor or a logger that writes it does), or nothing at all.
  HANDLE holdOpen(const fs::path& path, DWORD share) {
    const HANDLE held = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(held, INVALID_HANDLE_VALUE) << ::GetLastError();
    return held;
  }
};

// Greek, Japanese and an emoji (a surrogate pair), in the file's name, its
// folder's and -d's: the names arrive whole through the wide command line,
// and messages give them as UTF-8 (a console shows them through WriteConsoleW).
TEST_F(Rec2txtWindowsTest, NamesNoCodePageHoldsGoEndToEnd) {
  const std::string folder = "\xe6\x97\xa5\xe8\xaa\x8c";     // 日誌
  const std::string name = "\xce\xa9mega \xf0\x9f\x93\x88";  // Ωmega 📈
  fs::create_directories(dir / folder);
  fs::create_directories(dir / "\xc3\xa9t\xc3\xa9");  // été
  writeFile(dir / (folder + "/" + name + ".rec"), recorderBytes(7));

  const ProcessResult beside = rec2txt({folder + "/" + name + ".rec"});
  EXPECT_EQ(beside.exitStatus, kAllConverted) << beside.err;
  EXPECT_EQ(
      beside.err.rfind(
          "'" + folder + "/" + name + ".rec' -> '" + folder + "/" + name + ".txt': 3 records", 0),
      0u)
      << beside.err;
  EXPECT_EQ(readFile(dir / (folder + "/" + name + ".txt")), referenceConvert(recorderBytes(7)));

  const ProcessResult elsewhere = rec2txt({"-q", "-d", "\xc3\xa9t\xc3\xa9", "-r", folder});
  EXPECT_EQ(elsewhere.exitStatus, kAllConverted) << elsewhere.err;
  EXPECT_EQ(listDir(dir / "\xc3\xa9t\xc3\xa9"), std::vector<std::string>{name + ".txt"});

  const ProcessResult missing = rec2txt({folder + "/\xce\xa9.rec"});
  EXPECT_EQ(missing.err, "rec2txt: error: cannot open '" + folder +
                             "/\xce\xa9.rec': No such file or directory\n");

  const ProcessResult json = rec2txt({"--summary", "json", "-f", folder + "/" + name + ".rec"});
  EXPECT_EQ(nlohmann::json::parse(json.out).at("files")[0].at("input"),
            folder + "/" + name + ".rec");
}

// Standard output is written as bytes: the text's CR LF stay as they are,
// with no LF made into CR LF on the way.
TEST_F(Rec2txtWindowsTest, StandardOutputCarriesTheBytesAsTheyAre) {
  makeInput("a.rec", 3);
  const ProcessResult text = rec2txt({"-o", "-", "a.rec"});
  EXPECT_EQ(text.exitStatus, kAllConverted);
  EXPECT_EQ(text.out, referenceConvert(recorderBytes(3)));

  const ProcessResult lf =
      rec2txt({"-q", "--format", "csv", "--newline", "lf", "-o", "-", "a.rec"});
  EXPECT_EQ(lf.out.find('\r'), std::string::npos) << "LF alone stays LF";
  EXPECT_EQ(std::count(lf.out.begin(), lf.out.end(), '\n'), 4);  // the header row and 3 records
}

// Standard input is read as bytes too: a 0x1A (Ctrl+Z), which a text-mode
// read takes for the end, is a byte like any other.
TEST_F(Rec2txtWindowsTest, StandardInputFromAPipeIsReadToItsEnd) {
  std::string bytes = recorderBytes(5, 40);
  bytes[12 + 28 * 3] = '\x1a';
  bytes[12 + 28 * 3 + 1] = '\x1a';
  const ProcessResult result =
      testing_support::runProcess(REC2TXT_PATH, {"-o", "-", "-"}, dir.path(), bytes);
  EXPECT_EQ(result.exitStatus, kAllConverted) << result.err;
  EXPECT_EQ(result.out, referenceConvert(bytes));
  EXPECT_EQ(result.err.rfind("standard input -> standard output: 40 records", 0), 0u) << result.err;
}

// A file another program writes is refused with the reason, not read while
// its bytes change; an output held open is left as it is, with nothing of
// the new one left beside it.
TEST_F(Rec2txtWindowsTest, AFileHeldOpenByAnotherProgramIsRefusedByName) {
  makeInput("busy.rec", 1);
  makeInput("b.rec", 2);
  writeFile(dir / "b.txt", "in use");
  const HANDLE input = holdOpen(dir / "busy.rec", FILE_SHARE_READ | FILE_SHARE_WRITE);
  const HANDLE output = holdOpen(dir / "b.txt", FILE_SHARE_READ | FILE_SHARE_WRITE);
  const ProcessResult result = rec2txt({"-f", "busy.rec", "b.rec"});
  ::CloseHandle(input);
  ::CloseHandle(output);
  EXPECT_EQ(result.exitStatus, kSomeFailed);
  EXPECT_NE(result.err.find("rec2txt: error: cannot open 'busy.rec': the file is in use by another "
                            "program\n"),
            std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find("rec2txt: error: cannot finish writing 'b.txt': the file is in use by "
                            "another program\n"),
            std::string::npos)
      << result.err;
  EXPECT_EQ(readFile(dir / "b.txt"), "in use");
  EXPECT_EQ(listDir(dir.path()), (std::vector<std::string>{"b.rec", "b.txt", "busy.rec"}));
}

// A folder named as a file, with or without a separator at its end, is
// refused as one, as on Linux.
TEST_F(Rec2txtWindowsTest, AFolderNamedAsAFileIsRefusedAsOne) {
  fs::create_directory(dir / "logs");
  for (const char* name : {"logs", "logs/", "logs\\"}) {
    const ProcessResult result = rec2txt({"-o", "out.txt", name});
    EXPECT_EQ(result.err, "rec2txt: error: cannot open '" +
                              files::messageTextOf(files::pathFromUtf8(name)) +
                              "': not a regular file (a directory)\n");
  }
  makeInput("a.rec");
  const ProcessResult output = rec2txt({"-f", "-o", "logs/.", "a.rec"});
  EXPECT_EQ(output.exitStatus, kSomeFailed);
  EXPECT_EQ(output.err, "rec2txt: error: 'logs/.' is a directory\n");
}

// Names of devices are no files: refused as devices, as inputs and as
// outputs, with -f and without, never offered --force, never taken for the
// input itself, and never made as files; nor is a name that ends in a dot or
// a space, which Windows drops.
TEST_F(Rec2txtWindowsTest, DeviceNamesAreRefused) {
  makeInput("a.rec", 1);
  const std::string device = "not a regular file (a device)";
  const std::string nameEnd = ", which Windows drops from names: Explorer could not open the file";
  const std::vector<std::string> devices = {
      "CON",         "con",     "PRN",    "AUX",     "COM0",    "COM9",
      "LPT0",        "LPT1",    "LPT9",   "con.txt", "prn.txt", "lpt1.txt",
      "NUL",         "nul.rec", "CONIN$", "CONOUT$", "CLOCK$",  "COM\xc2\xb9.txt",
      "lpt\xc2\xb3", "CON .txt"};
  for (const std::string& name : devices) {
    for (const std::vector<std::string>& force : {std::vector<std::string>{}, {"-f"}}) {
      std::vector<std::string> asOutput = force;
      asOutput.insert(asOutput.end(), {"-o", name, "a.rec"});
      const ProcessResult output = rec2txt(asOutput);
      EXPECT_EQ(output.exitStatus, kSomeFailed) << name;
      EXPECT_EQ(output.err,
                "rec2txt: error: cannot create '" + name + "': " + device + "; not replaced\n")
          << name << (force.empty() ? "" : " with -f");
      std::vector<std::string> asInput = force;
      asInput.push_back(name);
      const ProcessResult input = rec2txt(asInput);
      EXPECT_EQ(input.exitStatus, kSomeFailed) << name;
      EXPECT_EQ(input.err, "rec2txt: error: cannot open '" + name + "': " + device + "\n")
          << name << (force.empty() ? "" : " with -f");
    }
  }
  for (const auto& [name, end] :
       {std::pair{"a.txt.", "a dot"}, std::pair{"a.txt ", "a space"}, std::pair{"b...", "a dot"}}) {
    for (const std::vector<std::string>& force : {std::vector<std::string>{}, {"-f"}}) {
      std::vector<std::string> args = force;
      args.insert(args.end(), {"-o", name, "a.rec"});
      const ProcessResult output = rec2txt(args);
      EXPECT_EQ(output.exitStatus, kSomeFailed) << name;
      EXPECT_EQ(output.err, "rec2txt: error: cannot create '" + std::string(name) +
                                "': the name ends in " + end + nameEnd + "\n")
          << name;
    }
  }
  EXPECT_EQ(listDir(dir.path()), std::vector<std::string>{"a.rec"});
}

// cmd.exe hands * and ? on as typed: rec2txt.exe expands them itself, in
// the arguments not in quotes, sorted whatever their case; a pattern that
// matches nothing is an error naming it, and so is a quoted one, which stays
// as it is; /? is --help. Run as an operator types the lines, from a batch
// file that cmd.exe runs.
TEST_F(Rec2txtWindowsTest, WildcardsAreExpandedAsCmdTypesThem) {
  makeInput("c.rec", 3);
  makeInput("B.REC", 2);
  makeInput("a.rec", 1);
  fs::create_directory(dir / "logs");
  writeFile(dir / "logs/day1.rec", recorderBytes(4));
  writeFile(dir / "logs/day10.rec", recorderBytes(5));
  writeFile(dir / "notes.txt", "not a recorder file");
  const auto cmd = [&](const std::string& line) {
    writeFile(dir / "run.cmd", "@\"" + files::utf8Of(fs::path(REC2TXT_PATH)) + "\" " + line +
                                   "\r\n@exit /b %errorlevel%\r\n");
    wchar_t shell[MAX_PATH] = L"";
    ::GetEnvironmentVariableW(L"ComSpec", shell, MAX_PATH);
    const ProcessResult result = testing_support::runProcess(shell, {"/c", "run.cmd"}, dir.path());
    fs::remove(dir / "run.cmd");
    return result;
  };

  const ProcessResult all = cmd("-j 1 *.rec logs\\day?.rec");
  EXPECT_EQ(all.exitStatus, kAllConverted) << all.err;
  EXPECT_EQ(std::regex_replace(all.err, std::regex("[:;] [0-9]+ records[^\n]*"), ""),
            "a.rec -> a.txt\nB.REC -> B.txt\nc.rec -> c.txt\nlogs/day1.rec -> logs/day1.txt\n"
            "total: 4 of 4 files converted\n");
  EXPECT_EQ(readFile(dir / "a.txt"), referenceConvert(recorderBytes(1)));
  EXPECT_EQ(readFile(dir / "B.txt"), referenceConvert(recorderBytes(2)));
  EXPECT_EQ(readFile(dir / "c.txt"), referenceConvert(recorderBytes(3)));
  EXPECT_EQ(readFile(dir / "logs/day1.txt"), referenceConvert(recorderBytes(4)));
  EXPECT_FALSE(fs::exists(dir / "logs/day10.txt"));

  const ProcessResult none = cmd("-q -d out *.xyz a.rec");
  EXPECT_EQ(none.exitStatus, kSomeFailed);
  EXPECT_EQ(none.err, "rec2txt: error: cannot open '*.xyz': no file matches this pattern\n");
  EXPECT_EQ(listDir(dir / "out"), std::vector<std::string>{"a.txt"});

  const ProcessResult quoted = cmd("-q -d quoted \"*.rec\" \"logs\"\\day1.rec");
  EXPECT_EQ(quoted.exitStatus, kSomeFailed);
  EXPECT_EQ(quoted.err, "rec2txt: error: cannot open '*.rec': no file matches this pattern\n");
  EXPECT_EQ(listDir(dir / "quoted"), std::vector<std::string>{"day1.txt"});

  const ProcessResult help = cmd("/?");
  EXPECT_EQ(help.exitStatus, kAllConverted) << help.err;
  EXPECT_EQ(help.out, rec2txt({"--help"}).out);
  EXPECT_EQ(help.out.rfind("Usage: rec2txt", 0), 0u) << help.out;
}

// --help tells what there is on Windows: README.txt, no manual page, none
// of Debian's folders, no /dev/, and no --fifo, which has nothing to read
// there (a pipe comes in on standard input).
TEST_F(Rec2txtWindowsTest, HelpSpeaksOfWhatWindowsHas) {
  const ProcessResult help = rec2txt({"--help"});
  EXPECT_EQ(help.exitStatus, kAllConverted);
  EXPECT_FALSE(std::regex_search(help.out, std::regex("\\bman\\b"))) << help.out;
  for (const char* absent : {"Debian", "/dev/", "/usr/", "--fifo", "FIFO"}) {
    EXPECT_EQ(help.out.find(absent), std::string::npos) << absent;
  }
  EXPECT_NE(help.out.find("README.txt"), std::string::npos) << help.out;
  EXPECT_EQ(rec2txt({"--fifo", "--help"}).exitStatus, kAllConverted) << "still taken";
}

// A run ended from outside while it writes (as Task Manager or a closed
// console ends it) leaves no output and no temporary file: the system
// removes the temporary file with the process's handles.
TEST_F(Rec2txtWindowsTest, ARunEndedWhileItWritesLeavesNothing) {
  writeFile(dir / "big.rec", recorderBytes(9, 3'000'000));
  std::wstring command = L"\"" + fs::path(REC2TXT_PATH).native() + L"\" -q -j 1 big.rec";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  ASSERT_TRUE(::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               dir.path().c_str(), &startup, &child));
  // Ended as soon as its temporary file has bytes, while it writes: the
  // file is marked for deletion in the system call after the one that makes
  // it, before any write (a kill between the two is swept by a later run).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  bool writing = false;
  while (!writing && std::chrono::steady_clock::now() < deadline) {
    for (const std::string& name : listDir(dir.path())) {
      std::error_code error;
      writing |= name.ends_with(".tmp") && fs::file_size(dir / name, error) > 0 && !error;
    }
    if (!writing) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  DWORD before = 0;
  ::GetExitCodeProcess(child.hProcess, &before);
  ::TerminateProcess(child.hProcess, 9);
  ::WaitForSingleObject(child.hProcess, INFINITE);
  ::CloseHandle(child.hProcess);
  ::CloseHandle(child.hThread);
  ASSERT_TRUE(writing && before == STILL_ACTIVE)
      << "the conversion ended before it could be interrupted";
  // The system deletes the temporary file when the ended process's handle of
  // it is closed, which Wine's server does a moment after the process ends.
  const auto settled = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (listDir(dir.path()).size() > 1 && std::chrono::steady_clock::now() < settled) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(listDir(dir.path()), std::vector<std::string>{"big.rec"});
}

// Every Windows volume ignores case: "x/a.rec" and "y/A.REC" under -d would
// both write "out/a.txt". The second is an error naming both, with or
// without --force, and the first one's text is what the folder holds.
TEST_F(Rec2txtWindowsTest, TwoInputsForOneOutputAreAnErrorNamingBoth) {
  fs::create_directories(dir / "x");
  fs::create_directories(dir / "y");
  writeFile(dir / "x/a.rec", recorderBytes(3));
  writeFile(dir / "y/A.REC", recorderBytes(5));
  for (const auto& force : {std::vector<std::string>{}, std::vector<std::string>{"-f"}}) {
    std::vector<std::string> args = {"-q", "-d", "out"};
    args.insert(args.end(), force.begin(), force.end());
    args.insert(args.end(), {"x/a.rec", "y/A.REC"});
    const ProcessResult result = rec2txt(args);
    EXPECT_EQ(result.exitStatus, kSomeFailed) << result.err;
    EXPECT_EQ(result.err,
              "rec2txt: error: 'y/A.REC' skipped: its output 'out/A.txt' is already "
              "written from 'x/a.rec' (as 'out/a.txt': the file system ignores case)\n");
    EXPECT_EQ(readFile(dir / "out/a.txt"), referenceConvert(recorderBytes(3)));
    fs::remove_all(dir / "out");
  }
}

}  // namespace
