// The main window: the form TForm1 with its two commands, "OPEN / CONVERT"
// (Button2Click) and "SAVE AS..." (Button1Click), and the values they share.
// A recorder file dropped on the window, or named when the program is
// started, is converted as if chosen in the open dialog. Every text the
// window shows is here; the platform (window/platform/) only draws it.
#ifndef WINDOW_UNIT1_H_
#define WINDOW_UNIT1_H_

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "window/platform/application.h"
#include "window/platform/dialogs.h"
#include "window/platform/forms.h"

// The application's title: its name for the desktop and the caption of the
// default error report.
extern const std::string ApplicationTitle;
// The open dialog's filter: one entry, description|pattern.
extern const std::string RecorderFilter;
// The directory the last conversion of this run wrote its converted file
// into; empty until a conversion got past opening its recorder file.
extern std::filesystem::path ConvertDir;
// The texts of the file-error box.
extern const std::string FileErrorText;
extern const std::string FileErrorCaption;
// The name the converted file is written under and copied from.
extern const std::string ConvertedFileName;

// The file-error box, with which a conversion reports any failure once its
// recorder file was chosen.
void ShowFileErrorBox();

// The window's two states: Idle (both buttons shown, the progress bar
// hidden) and Converting (the progress bar in place of the buttons).
// Needs the application object.
class TForm1 : public platform::TForm {
 public:
  TForm1();
  ~TForm1() override;

  platform::TButton* Button1;
  platform::TOpenDialog* OpenDialog1;
  platform::TSaveDialog* SaveDialog1;
  platform::TProgressBar* TrackBar;
  platform::TButton* Button2;
  platform::TLabel* Label1;
  platform::TLabel* Label2;
  platform::TLabel* Label3;
  platform::TLabel* Label4;
  platform::TLabel* Label5;

  // Converts a recorder file chosen in the open dialog into the converted
  // file in its folder.
  void Button2Click(platform::TObject* Sender);
  // Copies the converted file to a name chosen in the save dialog.
  void Button1Click(platform::TObject* Sender);

  // Takes files as a drop of them on the window does: one file is converted
  // as if chosen in the open dialog; several, a folder or no local file are
  // refused with a box that says why. The conversion or the box comes from
  // the event loop, after the caller has returned: the drag source waits for
  // the drop to end and must not be held for a whole conversion or a box left
  // open. True when a file is taken.
  bool TakeDroppedFiles(const std::vector<std::filesystem::path>& files);

  // How often the progress bar is repainted during a conversion. The
  // conversion and the copy run on a thread of their own while the window
  // stays alive, discarding the user's input meanwhile. Tests set it to zero
  // to see every step.
  static inline std::chrono::milliseconds ProgressRepaintInterval{50};

 private:
  class Converting;
  class FocusAfterwards;
  enum class State { Idle, Converting };

  void ShowState(State state);
  void ConvertChosenFile();
  void ConvertDroppedFile(const std::filesystem::path& file);
  bool IsConvertedFileOfItsFolder(const std::filesystem::path& recorderFile) const;
  bool ConvertRecorderFile(const std::filesystem::path& recorderFile);
  void CopyConvertedFile(const std::filesystem::path& source,
                         const std::filesystem::path& destination);
  std::filesystem::path ConvertedFilePath() const;
};

extern TForm1* Form1;

#endif  // WINDOW_UNIT1_H_
