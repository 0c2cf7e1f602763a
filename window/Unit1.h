// The main window: the form TForm1 with its two commands, "OPEN / CONVERT"
// (Button2Click) and "SAVE AS..." (Button1Click), and the values they share.
// A recorder file dropped on the window, or named when the program is
// started, is converted as if chosen in the open dialog.
#ifndef WINDOW_UNIT1_H_
#define WINDOW_UNIT1_H_

#include <QList>
#include <QString>
#include <QUrl>
#include <chrono>
#include <cstdint>
#include <filesystem>

#include "ui_Unit1.h"
#include "window/platform/application.h"
#include "window/platform/dialogs.h"

// The application's title: its name for the desktop and the caption of the
// default error report.
extern const QString ApplicationTitle;
// The open dialog's filter: one entry, description|pattern.
extern const QString RecorderFilter;
// The directory the last conversion of this run wrote its converted file
// into; empty until a conversion got past opening its recorder file.
extern QString ConvertDir;
// The texts of the file-error box.
extern const QString FileErrorText;
extern const QString FileErrorCaption;
// The name the converted file is written under and copied from.
extern const QString ConvertedFileName;

// The window's two states: Idle (both buttons shown, the progress bar
// hidden) and Converting (the progress bar in place of the buttons).
// Needs the application object.
class TForm1 : public platform::TForm, public Ui::TForm1 {
 public:
  explicit TForm1(QWidget* parent = nullptr);
  ~TForm1() override;

  platform::TOpenDialog* OpenDialog1;
  platform::TSaveDialog* SaveDialog1;

  // Converts a recorder file chosen in the open dialog into the converted
  // file in its folder.
  void Button2Click(QObject* Sender);
  // Copies the converted file to a name chosen in the save dialog.
  void Button1Click(QObject* Sender);

  // Takes files as a drop of them on the window does: one file is converted
  // as if chosen in the open dialog; several, a folder or no local file are
  // refused with a box that says why. The conversion or the box comes from
  // the event loop, after the caller has returned. True when a file is taken.
  bool TakeDroppedFiles(const QList<QUrl>& files);

  // How often the progress bar is repainted during a conversion. The
  // conversion and the copy run on a thread of their own while the window
  // stays alive, discarding the user's input meanwhile. Tests set it to zero
  // to see every step.
  static inline std::chrono::milliseconds ProgressRepaintInterval{50};

 protected:
  // Lets anything be dropped, as a copy.
  void dragEnterEvent(QDragEnterEvent* event) override;
  // Converts the dropped file, or says in a box why the drop was not taken.
  void dropEvent(QDropEvent* event) override;

 private:
  class Converting;

  void ConvertChosenFile();
  void ConvertDroppedFile(const QString& file);
  bool IsConvertedFileOfItsFolder(const QString& recorderFile) const;
  bool ConvertRecorderFile(const std::filesystem::path& recorderFile);
  void CopyConvertedFile(const QString& source, const QString& destination);
  QString ConvertedFilePath() const;
};

extern TForm1* Form1;

#endif  // WINDOW_UNIT1_H_
