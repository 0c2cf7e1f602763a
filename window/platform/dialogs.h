// The file dialogs and the message dialog the commands show.
#ifndef WINDOW_PLATFORM_DIALOGS_H_
#define WINDOW_PLATFORM_DIALOGS_H_

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>

#include "window/platform/forms.h"
#include "window/platform/modal.h"

namespace platform {

// The file-open dialog. Execute() shows it over its owner, starting in the
// working directory; a confirmed choice leaves the working directory at the
// chosen file's folder, where the commands then read and write. The chosen
// file need not exist.
class TOpenDialog : public TObject {
 public:
  explicit TOpenDialog(TForm& Owner);
  ~TOpenDialog() override;

  // Entries "description|pattern|description|pattern...", several patterns
  // of one entry separated by ";". Patterns match names in any case.
  std::string Filter;
  // Appended, after a dot, to a chosen name without an extension.
  std::string DefaultExt;
  // The chosen file's full path.
  std::filesystem::path FileName;

  // Shows the dialog modally; true when the user confirmed a file.
  bool Execute();

  // The platform's own dialog behind it; opaque here.
  struct Native;

 protected:
  TOpenDialog(TForm& Owner, FileDialogKind Kind);

 private:
  // The platform's dialog for request, shown modally: the file confirmed.
  std::optional<std::filesystem::path> ShowOnScreen(const FileDialogRequest& request);

  FileDialogKind kind_;
  std::unique_ptr<Native> native_;
};

// The file-save dialog: as the open dialog, and it asks nothing about
// existing files itself.
class TSaveDialog : public TOpenDialog {
 public:
  explicit TSaveDialog(TForm& Owner);
};

enum TMsgDlgType { mtConfirmation };
enum TMsgDlgBtn { mbOK, mbCancel };
enum TModalResult { mrNone = 0, mrOk = 1, mrCancel = 2 };

// The message dialog: caption and icon after its type ("Confirm" and the
// question mark for mtConfirmation), the given buttons, over the window the
// user is at; returns the button pressed. There is no help, so HelpCtx is
// ignored.
int MessageDlg(const std::string& Msg, TMsgDlgType DlgType,
               std::initializer_list<TMsgDlgBtn> Buttons, int HelpCtx);

}  // namespace platform

#endif  // WINDOW_PLATFORM_DIALOGS_H_
