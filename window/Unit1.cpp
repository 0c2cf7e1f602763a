#include "window/Unit1.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <stop_token>

#include "convert/converter.h"
#include "files/file_io.h"
#include "files/path_text.h"
#include "formats/text_format.h"
#include "window/platform/busy.h"
#include "window/platform/files.h"

using namespace platform;

const std::string ApplicationTitle = "Convert Recorder Data (Vesk)";
const std::string RecorderFilter = "Recorder File (*.rec)|*.REC";
std::filesystem::path ConvertDir;
const std::string FileErrorText = "File operation can not Executed";
const std::string FileErrorCaption = "File Error";
const std::string ConvertedFileName = "CONVFILE.TXT";

TForm1* Form1 = nullptr;

namespace {

// The window's own texts; Label2 names an 'OPEN FILE' button as the window
// always has, whatever the button's caption.
const std::string FormCaption = "RECORDED DATA CONVERT (V2.0)";
const std::string OpenConvertCaption = "OPEN / CONVERT";
const std::string SaveAsCaption = "SAVE AS...";
const std::string InstructionTexts[] = {
    "Convert procedure",
    "1. Use 'OPEN FILE' Button to choose recorded file",
    "2. It will start convert data automatically",
    "3. And save converted data to 'CONVFILE.txt'",
    "4. Press 'SAVE AS...' to save  with other filename",
};
// The client area the window was designed with, 356 x 252 in the classic
// frame: the smallest it may be made, on every platform, since the controls
// keep their places and a smaller window would cut them off.
constexpr DesignedSize DesignedClientSize{348, 225};

const std::string SaveFilter = "Text file|*.txt|All files|*.*";
const std::string SaveDefaultExt = "txt";

const std::string NoConvertedFileText = "Can not found 'CONVFILE.TXT'";
const std::string NoConvertedFileCaption = "Warning";
std::string OverwriteQuestion(const std::string& name) { return "Overwrite " + name + " ?"; }

const std::string DropRefusedCaption = "Drop";
const std::string DropSeveralText =
    "Only one file can be converted at a time. Drop a single recorder file.";
const std::string DropNotAFileText =
    "Only a file on this computer can be converted. Drop a recorder file, not text or a web "
    "link.";
const std::string DropFolderText =
    "A folder cannot be converted. Drop a recorder file from inside it.";

// What a drop holds for the window: the one file it would convert, or why
// it would convert nothing.
struct DropContents {
  std::filesystem::path file;
  std::string refusal;
  bool taken() const { return !file.empty(); }
};

DropContents ReadDrop(const std::vector<std::filesystem::path>& files) {
  if (files.size() > 1) return {{}, DropSeveralText};
  const std::filesystem::path file = files.empty() ? std::filesystem::path() : files.front();
  if (file.empty()) return {{}, DropNotAFileText};
  if (DirectoryExists(file)) return {{}, DropFolderText};
  return {file, {}};
}

// The converted file in directory.
std::filesystem::path ConvertedFileIn(const std::filesystem::path& directory) {
  return directory / ConvertedFileName;
}

}  // namespace

void ShowFileErrorBox() {
  Application->MessageBox(FileErrorText, FileErrorCaption, kMessageBoxOkCancel);
}

// The Converting state for as long as it lives, Idle again when it goes.
// The bar's position is the number of records written, reported by the
// converter after each block of records; it is pushed to the screen at most
// every ProgressRepaintInterval, so painting costs the conversion nothing.
// A compressed file whose size is known only at its end has a bar of
// EstimatedSteps instead, at the share of it converted as the converter
// estimates it, which never moves back.
class TForm1::Converting {
 public:
  Converting(TForm1& form, const recorder::RecorderReader& reader)
      : form_(form),
        estimated_(!reader.countKnown()),
        shift_(ShiftFor(estimated_ ? EstimatedSteps : reader.recordCount())) {
    form_.TrackBar->SetMax(Scaled(estimated_ ? EstimatedSteps : reader.recordCount()));
    form_.TrackBar->SetPosition(0);
    form_.ShowState(State::Converting);
    // Events wait until the conversion ends, so the new state is painted now.
    form_.Repaint();
    lastPaint_ = Clock::now();
  }

  ~Converting() { form_.ShowState(State::Idle); }

  Converting(const Converting&) = delete;
  Converting& operator=(const Converting&) = delete;

  // For the conversion's thread: a block's progress that is due on the
  // screen is shown on the window's thread before the conversion reads
  // further. Other blocks only look for the window's closing: a round trip
  // to the window's thread for each would cost the conversion a twentieth.
  convert::ProgressFn Progress(std::stop_token stop) {
    return [this, stop](std::uint64_t done, std::uint64_t total) {
      if (!DueOnTheScreen(done, total)) {
        StopIfClosed(stop);
        return;
      }
      const int position = PositionOf(done, total);
      ShowFromWork(form_, stop, [&] { form_.TrackBar->SetPosition(position); });
    };
  }

 private:
  using Clock = std::chrono::steady_clock;
  static constexpr std::uint64_t EstimatedSteps = 1000;

  // On the conversion's thread.
  int PositionOf(std::uint64_t done, std::uint64_t total) {
    if (!estimated_) return Scaled(done);
    const auto step = total == 0
                          ? 0
                          : static_cast<std::uint64_t>(static_cast<double>(done) /
                                                       static_cast<double>(total) * EstimatedSteps);
    estimatedStep_ = std::max(estimatedStep_, std::min(step, EstimatedSteps));
    return Scaled(estimatedStep_);
  }

  // The bar counts in int; a larger count is shown in units of 2^shift records.
  static int ShiftFor(std::uint64_t recordCount) {
    int shift = 0;
    while ((recordCount >> shift) > static_cast<std::uint64_t>(INT_MAX)) ++shift;
    return shift;
  }

  int Scaled(std::uint64_t records) const { return static_cast<int>(records >> shift_); }

  // On the conversion's thread.
  bool DueOnTheScreen(std::uint64_t done, std::uint64_t total) {
    const auto now = Clock::now();
    if (done < total && now - lastPaint_ < ProgressRepaintInterval) return false;
    lastPaint_ = now;
    return true;
  }

  TForm1& form_;
  const bool estimated_;
  const int shift_;
  std::uint64_t estimatedStep_ = 0;  // on the conversion's thread
  Clock::time_point lastPaint_;      // set before the conversion's thread starts, then by it alone
};

// ---------------------------------------------------------------------------

TForm1::TForm1()
    : TForm("Form1"),
      Button1(Own<TButton>(*this, "Button1")),
      OpenDialog1(Own<TOpenDialog>(*this)),
      SaveDialog1(Own<TSaveDialog>(*this)),
      TrackBar(Own<TProgressBar>(*this, "TrackBar")),
      Button2(Own<TButton>(*this, "Button2")),
      Label1(Own<TLabel>(*this, "Label1")),
      Label2(Own<TLabel>(*this, "Label2")),
      Label3(Own<TLabel>(*this, "Label3")),
      Label4(Own<TLabel>(*this, "Label4")),
      Label5(Own<TLabel>(*this, "Label5")) {
  SetCaption(FormCaption);
  Button1->SetCaption(SaveAsCaption);
  Button2->SetCaption(OpenConvertCaption);
  TLabel* const labels[] = {Label1, Label2, Label3, Label4, Label5};
  for (int i = 0; i < 5; ++i) labels[i]->SetCaption(InstructionTexts[i]);
  ApplyStoredLayout();
  SetMinimumClientSize(DesignedClientSize);
  ShowState(State::Idle);
  AcceptDroppedFiles(
      [this](const std::vector<std::filesystem::path>& files) { return TakeDroppedFiles(files); });
  SaveDialog1->DefaultExt = SaveDefaultExt;
  SaveDialog1->Filter = SaveFilter;
  Button2->SetFocus();
  Button2->OnClick = [this](TObject* Sender) { Button2Click(Sender); };
  Button1->OnClick = [this](TObject* Sender) { Button1Click(Sender); };
}

TForm1::~TForm1() {
  if (Form1 == this) Form1 = nullptr;
}

void TForm1::ShowState(State state) {
  const bool idle = state == State::Idle;
  for (TButton* button : {Button1, Button2}) {
    if (idle) {
      button->Show();
    } else {
      button->Hide();
    }
  }
  if (idle) {
    TrackBar->Hide();
  } else {
    TrackBar->Show();
  }
}

// OPEN / CONVERT has the focus once the command has ended, whatever ended
// it (a conversion, which hid the button, a cancelled dialog, a box, an
// error left to the application's report), shown as the keyboard shows it:
// the window's next Space or Return is for it again.
class TForm1::FocusAfterwards {
 public:
  explicit FocusAfterwards(TControl& control) : control_(control) {}
  ~FocusAfterwards() { control_.SetFocus(); }
  FocusAfterwards(const FocusAfterwards&) = delete;
  FocusAfterwards& operator=(const FocusAfterwards&) = delete;

 private:
  TControl& control_;
};

void TForm1::Button2Click(TObject* /*Sender*/) {
  const FocusAfterwards focus(*Button2);
  OpenDialog1->Filter = RecorderFilter;
  if (!OpenDialog1->Execute()) return;
  ConvertChosenFile();
}

// The part of "OPEN / CONVERT" after the open dialog: its FileName chosen and
// the working directory at that file's folder. A drop and the file named at
// start-up come this way too.
void TForm1::ConvertChosenFile() {
  const std::filesystem::path chosen = OpenDialog1->FileName;
  if (IsConvertedFileOfItsFolder(chosen) || !ConvertRecorderFile(chosen)) {
    ShowFileErrorBox();
  }
}

// The converted file would replace the file it is read from: refused before
// anything is opened. Its name in any spelling is refused too (on a file
// system that ignores case, as recorder media often do, it is the same
// file), and so is any name that leads to it through links.
bool TForm1::IsConvertedFileOfItsFolder(const std::filesystem::path& recorderFile) const {
  return SameTextIgnoringCase(files::utf8Of(ExtractFileName(recorderFile)), ConvertedFileName) ||
         SameFile(recorderFile, ConvertedFileIn(GetCurrentDir()));
}

// A drop during a conversion or a copy is discarded with all other input.
bool TForm1::TakeDroppedFiles(const std::vector<std::filesystem::path>& files) {
  const DropContents dropped = ReadDrop(files);
  Post([this, dropped] {
    if (dropped.taken()) {
      ConvertDroppedFile(dropped.file);
    } else {
      Application->MessageBox(dropped.refusal, DropRefusedCaption, kMessageBoxOk);
    }
  });
  return dropped.taken();
}

// As if the file had been chosen in the open dialog: the dialog's FileName
// and the working directory as a confirmed choice leaves them.
void TForm1::ConvertDroppedFile(const std::filesystem::path& file) {
  const FocusAfterwards focus(*Button2);
  OpenDialog1->FileName = ExpandFileName(file);
  // A folder that cannot be entered has no file that can be read, and the
  // converted file must not go to the folder left behind.
  if (!SetCurrentDir(OpenDialog1->FileName.parent_path())) {
    ShowFileErrorBox();
    return;
  }
  ConvertChosenFile();
}

// False on any failure once the file was chosen, reported by the caller after
// the window is back to Idle and every file is closed.
bool TForm1::ConvertRecorderFile(const std::filesystem::path& recorderFile) {
  try {
    recorder::RecorderReader reader(recorderFile);
    ConvertDir = GetCurrentDir();
    Converting converting(*this, reader);
    std::optional<files::OutputFile> converted;
    try {
      // Written beside its name and put in place whole by commit(): a failed
      // conversion leaves no partial file and an earlier one as it was.
      // Readable by no more people than the recorder file it is made from.
      files::OutputOptions how;  // replacing, synced
      how.newFileMode = files::outputModeFor(reader.permissions());
      how.readers = reader.readers();
      converted.emplace(files::OutputFile::create(ConvertedFilePath(), how));
    } catch (const files::FileError&) {
      std::fputs("Cannot open output file.\n", stderr);
      return false;
    }
    // On a thread of its own, so that the window stays alive meanwhile.
    RunBusy(*this, [&](std::stop_token stop) {
      convert::convertFile(reader, *converted, formats::textFormat(), converting.Progress(stop));
    });
    return true;
  } catch (const Closing&) {
    throw;  // no box: the window closes
  } catch (...) {
    return false;
  }
}

void TForm1::Button1Click(TObject* /*Sender*/) {
  const std::filesystem::path source = ConvertedFilePath();
  if (!FileExists(source)) {
    Application->MessageBox(NoConvertedFileText, NoConvertedFileCaption, kMessageBoxOkCancel);
    return;
  }
  if (!SaveDialog1->Execute()) return;
  const std::filesystem::path name = ExtractFileName(SaveDialog1->FileName);
  if (FileExists(SaveDialog1->FileName) &&
      MessageDlg(OverwriteQuestion(PathText(name)), mtConfirmation, {mbOK, mbCancel}, 0) != mrOk) {
    return;
  }
  std::filesystem::path destination = ExtractFilePath(SaveDialog1->FileName);
  destination += name;
  CopyConvertedFile(source, destination);
}

// Errors are raised to the application's default report.
void TForm1::CopyConvertedFile(const std::filesystem::path& source,
                               const std::filesystem::path& destination) {
  TFileStream from(source, fmOpenRead);
  // Where files are opened exclusively, the source held open here could not
  // also be created; this system has no such opens, so it is asked outright.
  if (SameFile(source, destination)) throw CannotCreateFile(destination);
  TFileStream to(destination, fmCreate, &from);
  // On a thread of its own, so that the window stays alive meanwhile.
  RunBusy(*this, [&](std::stop_token stop) {
    to.CopyFrom(from, from.Size(), [&] { StopIfClosed(stop); });
    StopIfClosed(stop);
    to.Commit();
  });
}

// The converted file of the last conversion in this run, or before any the
// one in the working directory: the file the copy both checks and copies.
std::filesystem::path TForm1::ConvertedFilePath() const {
  return ConvertedFileIn(ConvertDir.empty() ? GetCurrentDir() : ConvertDir);
}
