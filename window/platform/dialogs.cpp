// What the dialogs do with the user's answer, the same on every platform; the
// platform draws them (window/platform/<platform>/dialogs.cpp).
#include "window/platform/dialogs.h"

#include "window/platform/application.h"
#include "window/platform/files.h"

namespace platform {
namespace {

// The file a dialog's answer names, as a full path: a relative name is one
// typed in the dialog's folder, and a name typed without an extension gets
// the default one, as the platforms' own dialogs do.
path ChosenFile(const FileDialogRequest& request, const path& answer) {
  path file = answer.is_absolute() ? answer : request.folder / answer;
  if (!request.defaultExt.empty() && !DirectoryExists(file) &&
      file.filename().native().find('.') == path::string_type::npos) {
    file += "." + request.defaultExt;
  }
  return ExpandFileName(file);
}

}  // namespace

TOpenDialog::TOpenDialog(TForm& Owner) : TOpenDialog(Owner, FileDialogKind::Open) {}

bool TOpenDialog::Execute() {
  const FileDialogRequest request{kind_, Filter, DefaultExt, GetCurrentDir(), FileName.filename()};
  const std::optional<path> answer = ShowModal(request, [&] { return ShowOnScreen(request); });
  if (!answer || answer->empty()) return false;
  FileName = ChosenFile(request, *answer);
  SetCurrentDir(FileName.parent_path());
  return true;
}

TSaveDialog::TSaveDialog(TForm& Owner) : TOpenDialog(Owner, FileDialogKind::Save) {}

int MessageDlg(const std::string& Msg, TMsgDlgType /*DlgType*/,
               std::initializer_list<TMsgDlgBtn> Buttons, int /*HelpCtx*/) {
  // mtConfirmation is the only type the program uses.
  MessageBoxRequest request{"Confirm", Msg, BoxIcon::Question, {false, false}};
  for (const TMsgDlgBtn button : Buttons) {
    (button == mbOK ? request.buttons.ok : request.buttons.cancel) = true;
  }
  switch (ShowModal(request, [&] { return ShowOnScreen(request, BoxOwner::ActiveWindow); })) {
    case Button::Ok: return mrOk;
    case Button::Cancel: return mrCancel;
    case Button::None: break;
  }
  return mrNone;
}

}  // namespace platform
