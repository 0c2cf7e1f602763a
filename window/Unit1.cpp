#include "window/Unit1.h"

#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QMetaObject>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>
#include <climits>
#include <cstdio>
#include <functional>
#include <optional>
#include <stop_token>

#include "recorder/converter.h"
#include "recorder/file_io.h"
#include "window/platform/busy.h"
#include "window/platform/files.h"

using namespace platform;

const QString ApplicationTitle = QStringLiteral("Convert Recorder Data (Vesk)");
const QString RecorderFilter = QStringLiteral("Recorder File (*.rec)|*.REC");
QString ConvertDir;
const QString FileErrorText = QStringLiteral("File operation can not Executed");
const QString FileErrorCaption = QStringLiteral("File Error");
const QString ConvertedFileName = QStringLiteral("CONVFILE.TXT");

TForm1* Form1 = nullptr;

namespace {

const QString DropRefusedCaption = QStringLiteral("Drop");
const QString DropSeveralText =
    QStringLiteral("Only one file can be converted at a time. Drop a single recorder file.");
const QString DropNotAFileText = QStringLiteral(
    "Only a file on this computer can be converted. Drop a recorder file, not text or a web "
    "link.");
const QString DropFolderText =
    QStringLiteral("A folder cannot be converted. Drop a recorder file from inside it.");

void ShowFileErrorBox() {
  Application->MessageBox(FileErrorText, FileErrorCaption, kMessageBoxOkCancel);
}

// Runs a command as the application runs every event's handler. A command
// whose work stopped because the window was closed ends without a report:
// the window closes next.
void RunCommand(const std::function<void()>& command) {
  Application->HandleEvent([&] {
    try {
      command();
    } catch (const Closing&) {
    }
  });
}

// What a drop holds for the window: the one file it would convert, or why
// it would convert nothing.
struct DropContents {
  QString file;
  QString refusal;
  bool taken() const { return !file.isEmpty(); }
};

DropContents ReadDrop(const QList<QUrl>& urls) {
  if (urls.size() > 1) return {{}, DropSeveralText};
  const QString file = urls.isEmpty() ? QString() : urls.front().toLocalFile();
  if (file.isEmpty()) return {{}, DropNotAFileText};
  if (QFileInfo(file).isDir()) return {{}, DropFolderText};
  return {file, {}};
}

// The converted file in directory.
QString ConvertedFileIn(const QString& directory) {
  return QDir::toNativeSeparators(QDir(directory).filePath(ConvertedFileName));
}

// Tells the drag source whether the drop is taken. Taken as a copy, never as
// a move, which would have the source delete the file.
void AnswerDrop(QDropEvent& event, bool taken) {
  if (taken) {
    event.setDropAction(Qt::CopyAction);
    event.accept();
  } else {
    event.ignore();
  }
}

}  // namespace

// The Converting state for as long as it lives, Idle again when it goes.
// The bar's position is the number of records written, reported by the
// converter after each block of records; it is pushed to the screen at most
// every ProgressRepaintInterval, so painting costs the conversion nothing.
class TForm1::Converting {
 public:
  Converting(TForm1& form, std::uint64_t recordCount)
      : form_(form), shift_(ShiftFor(recordCount)) {
    form_.TrackBar->setMaximum(Scaled(recordCount));
    form_.TrackBar->setValue(0);
    form_.Button1->hide();
    form_.Button2->hide();
    form_.TrackBar->show();
    // Events wait until the conversion ends, so the new state is painted now.
    form_.repaint();
    lastPaint_ = Clock::now();
  }

  ~Converting() {
    form_.Button1->show();
    form_.Button2->show();
    form_.TrackBar->hide();
  }

  Converting(const Converting&) = delete;
  Converting& operator=(const Converting&) = delete;

  // For the conversion's thread: each block's progress is shown on the
  // window's thread before the conversion reads further.
  recorder::ProgressFn Progress(std::stop_token stop) {
    return [this, stop](std::uint64_t done, std::uint64_t total) {
      ShowFromWork(form_, stop, [&] { Advance(done, total); });
    };
  }

 private:
  using Clock = std::chrono::steady_clock;

  // The bar counts in int; a larger count is shown in units of 2^shift records.
  static int ShiftFor(std::uint64_t recordCount) {
    int shift = 0;
    while ((recordCount >> shift) > static_cast<std::uint64_t>(INT_MAX)) ++shift;
    return shift;
  }

  int Scaled(std::uint64_t records) const { return static_cast<int>(records >> shift_); }

  void Advance(std::uint64_t done, std::uint64_t total) {
    const auto now = Clock::now();
    if (done < total && now - lastPaint_ < ProgressRepaintInterval) return;
    // setValue() repaints the bar at once, and only when its picture changes.
    form_.TrackBar->setValue(Scaled(done));
    lastPaint_ = now;
  }

  TForm1& form_;
  const int shift_;
  Clock::time_point lastPaint_;
};

// ---------------------------------------------------------------------------

TForm1::TForm1(QWidget* parent)
    : TForm(parent), OpenDialog1(new TOpenDialog(this)), SaveDialog1(new TSaveDialog(this)) {
  setupUi(this);
  ApplyStoredLayout();
  setAcceptDrops(true);
  SaveDialog1->DefaultExt = QStringLiteral("txt");
  SaveDialog1->Filter = QStringLiteral("Text file|*.txt|All files|*.*");
  Button2->setFocus();
  connect(Button2, &QPushButton::clicked, this, [this] { RunCommand([this] { Button2Click(this); }); });
  connect(Button1, &QPushButton::clicked, this, [this] { RunCommand([this] { Button1Click(this); }); });
}

TForm1::~TForm1() {
  if (Form1 == this) Form1 = nullptr;
}

void TForm1::Button2Click(QObject* /*Sender*/) {
  OpenDialog1->Filter = RecorderFilter;
  if (!OpenDialog1->Execute()) return;
  ConvertChosenFile();
}

// The part of "OPEN / CONVERT" after the open dialog: its FileName chosen and
// the working directory at that file's folder. A drop and the file named at
// start-up come this way too.
void TForm1::ConvertChosenFile() {
  const QString chosen = OpenDialog1->FileName;
  if (IsConvertedFileOfItsFolder(chosen) || !ConvertRecorderFile(ToPath(chosen))) {
    ShowFileErrorBox();
  }
}

// The converted file would replace the file it is read from: refused before
// anything is opened. Its name in any spelling is refused too (on a file
// system that ignores case, as recorder media often do, it is the same
// file), and so is any name that leads to it through links.
bool TForm1::IsConvertedFileOfItsFolder(const QString& recorderFile) const {
  return ExtractFileName(recorderFile).compare(ConvertedFileName, Qt::CaseInsensitive) == 0 ||
         SameFile(recorderFile, ConvertedFileIn(GetCurrentDir()));
}

// Whatever is dragged in may be dropped: Qt delivers no drop to a window that
// refused the drag as it entered, and a drop the window cannot convert is to
// be answered with a box that says why, not with nothing.
void TForm1::dragEnterEvent(QDragEnterEvent* event) { AnswerDrop(*event, true); }

// The conversion and the box run after the drop has returned, from the event
// loop as a click's command does: the drag source waits for the drop to end
// and must not be held for a whole conversion or a box left open. A drop
// during a conversion or a copy is discarded with all other input.
void TForm1::dropEvent(QDropEvent* event) {
  AnswerDrop(*event, TakeDroppedFiles(event->mimeData()->urls()));
}

bool TForm1::TakeDroppedFiles(const QList<QUrl>& files) {
  const DropContents dropped = ReadDrop(files);
  QMetaObject::invokeMethod(
      this,
      [this, dropped] {
        RunCommand([this, &dropped] {
          if (dropped.taken()) {
            ConvertDroppedFile(dropped.file);
          } else {
            Application->MessageBox(dropped.refusal, DropRefusedCaption, kMessageBoxOk);
          }
        });
      },
      Qt::QueuedConnection);
  return dropped.taken();
}

// As if the file had been chosen in the open dialog: the dialog's FileName
// and the working directory as a confirmed choice leaves them.
void TForm1::ConvertDroppedFile(const QString& file) {
  const QFileInfo chosen(file);
  OpenDialog1->FileName = QDir::toNativeSeparators(chosen.absoluteFilePath());
  // A folder that cannot be entered has no file that can be read, and the
  // converted file must not go to the folder left behind.
  if (!QDir::setCurrent(chosen.absolutePath())) {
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
    Converting converting(*this, reader.recordCount());
    std::optional<recorder::OutputFile> converted;
    try {
      // Written beside its name and put in place whole by commit(): a failed
      // conversion leaves no partial file and an earlier one as it was.
      // Readable by no more people than the recorder file it is made from.
      converted.emplace(recorder::OutputFile::create(
          ToPath(ConvertedFilePath()),
          {recorder::Existing::Replace, recorder::Durability::Synced, false,
           recorder::outputModeFor(reader.permissions())}));
    } catch (const recorder::FileError&) {
      std::fputs("Cannot open output file.\n", stderr);
      return false;
    }
    // On a thread of its own, so that the window stays alive meanwhile.
    RunBusy(*this, [&](std::stop_token stop) {
      recorder::convertFile(reader, *converted, recorder::textFormat(), converting.Progress(stop));
    });
    return true;
  } catch (const Closing&) {
    throw;  // no box: the window closes
  } catch (...) {
    return false;
  }
}

void TForm1::Button1Click(QObject* /*Sender*/) {
  const QString source = ConvertedFilePath();
  if (!FileExists(source)) {
    Application->MessageBox(QStringLiteral("Can not found 'CONVFILE.TXT'"),
                            QStringLiteral("Warning"), kMessageBoxOkCancel);
    return;
  }
  if (!SaveDialog1->Execute()) return;
  const QString name = ExtractFileName(SaveDialog1->FileName);
  if (FileExists(SaveDialog1->FileName) &&
      MessageDlg(QStringLiteral("Overwrite ") + name + QStringLiteral(" ?"), mtConfirmation,
                 {mbOK, mbCancel}, 0) != mrOk) {
    return;
  }
  CopyConvertedFile(source, ExtractFilePath(SaveDialog1->FileName) + name);
}

// Errors are raised to the application's default report.
void TForm1::CopyConvertedFile(const QString& source, const QString& destination) {
  TFileStream from(source, fmOpenRead);
  // Where files are opened exclusively, the source held open here could not
  // also be created; this system has no such opens, so it is asked outright.
  if (SameFile(source, destination)) throw CannotCreateFile(destination);
  TFileStream to(destination, fmCreate, from.Permissions());
  // On a thread of its own, so that the window stays alive meanwhile.
  RunBusy(*this, [&](std::stop_token stop) {
    to.CopyFrom(from, from.Size(), [&] { StopIfClosed(stop); });
    StopIfClosed(stop);
    to.Commit();
  });
}

// The converted file of the last conversion in this run, or before any the
// one in the working directory: the file the copy both checks and copies.
QString TForm1::ConvertedFilePath() const {
  return ConvertedFileIn(ConvertDir.isEmpty() ? GetCurrentDir() : ConvertDir);
}
