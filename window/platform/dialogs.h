// The file dialogs and the message dialog the commands show.
#ifndef WINDOW_PLATFORM_DIALOGS_H_
#define WINDOW_PLATFORM_DIALOGS_H_

#include <QFileDialog>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <initializer_list>

namespace platform {

// The file-open dialog. Execute() shows it centred over its owner, starting
// in the working directory; a confirmed choice leaves the working directory at
// the chosen file's folder, where the commands then read and write. The chosen
// file need not exist.
//
// It lists a folder's details: name, size, type and date, the last three
// each as wide as its texts need. It opens at the size the user left it at,
// made wide enough to show all four columns whole; never larger than the
// screen, where it always lies whole, with the window manager's frame.
class TOpenDialog : public QObject {
 public:
  explicit TOpenDialog(QWidget* Owner);

  // Entries "description|pattern|description|pattern...", several patterns
  // of one entry separated by ";". Patterns match names in any case.
  QString Filter;
  // Appended, after a dot, to a typed name without an extension.
  QString DefaultExt;
  // The chosen file's full path, with native separators.
  QString FileName;

  // Shows the dialog modally; true when the user confirmed a file.
  bool Execute();

 protected:
  TOpenDialog(QWidget* Owner, QFileDialog::AcceptMode mode);
  // Sizes and places the dialog as it is shown, before it reaches the screen.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QFileDialog& fileDialog();

  QWidget* owner_;
  QFileDialog::AcceptMode mode_;
  // Made at the first Execute() and kept, owned by the owner, only hidden
  // between uses: a dialog made for each use takes about ten times as long to
  // appear.
  QPointer<QFileDialog> dialog_;
};

// The file-save dialog: as the open dialog, and it asks nothing about
// existing files itself.
class TSaveDialog : public TOpenDialog {
 public:
  explicit TSaveDialog(QWidget* Owner);
};

// Filter entries as a file dialog takes them: the description as shown, and
// patterns that match names in any case.
QStringList NameFiltersOf(const QString& Filter);

enum TMsgDlgType { mtConfirmation };
enum TMsgDlgBtn { mbOK, mbCancel };
enum TModalResult { mrNone = 0, mrOk = 1, mrCancel = 2 };

// The message dialog: caption and icon after its type ("Confirm" and the
// question mark for mtConfirmation), the given buttons, as wide as its caption
// needs (ShowMessageBox); returns the button pressed. There is no help, so
// HelpCtx is ignored.
int MessageDlg(const QString& Msg, TMsgDlgType DlgType, std::initializer_list<TMsgDlgBtn> Buttons,
               int HelpCtx);

}  // namespace platform

#endif  // WINDOW_PLATFORM_DIALOGS_H_
