#include "window/platform/dialogs.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>

#include "window/platform/application.h"
#include "window/platform/modal.h"

namespace platform {
namespace {

// "*.REC" -> "*.[rR][eE][cC]": file names on this system are case-sensitive,
// the patterns were written for one where they are not. "*.*" means every
// file there, also those without a dot.
QString caseInsensitivePattern(const QString& pattern) {
  if (pattern == QLatin1String("*.*")) return QStringLiteral("*");
  QString result;
  for (const QChar c : pattern) {
    if (c.toLower() != c.toUpper()) {
      result += QLatin1Char('[') + c.toLower() + c.toUpper() + QLatin1Char(']');
    } else {
      result += c;
    }
  }
  return result;
}

// The name field's completion list is a window of its own, a popup that
// grabs the pointer: hiding the dialog leaves it on the screen when the
// dialog was confirmed while the list showed (Return on a typed name), and
// the next click anywhere only closes it. Closed here, whichever way the
// dialog was closed.
void CloseCompletionLists(QFileDialog& dialog) {
  for (QCompleter* completer : dialog.findChildren<QCompleter*>()) {
    if (QAbstractItemView* list = completer->popup()) list->hide();
  }
}

}  // namespace

QStringList NameFiltersOf(const QString& Filter) {
  const QStringList parts = Filter.split(QLatin1Char('|'));
  QStringList filters;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QStringList patterns;
    for (const QString& pattern : parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
      patterns << caseInsensitivePattern(pattern.trimmed());
    }
    // The dialog shows the description alone (HideNameFilterDetails) and
    // takes the patterns from the last parentheses.
    filters << parts[i] + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) +
                   QLatin1Char(')');
  }
  return filters;
}

// ---------------------------------------------------------------------------

TOpenDialog::TOpenDialog(QWidget* Owner) : TOpenDialog(Owner, QFileDialog::AcceptOpen) {}

TOpenDialog::TOpenDialog(QWidget* Owner, QFileDialog::AcceptMode mode)
    : QObject(Owner), owner_(Owner), mode_(mode) {}

QFileDialog& TOpenDialog::fileDialog() {
  if (dialog_ == nullptr) {
    // Qt's own dialog rather than the desktop's: it behaves the same on every
    // desktop, and it can be answered by tests.
    dialog_ = new QFileDialog(owner_);
    dialog_->setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::HideNameFilterDetails |
                        QFileDialog::DontConfirmOverwrite);
    dialog_->setAcceptMode(mode_);
    dialog_->setFileMode(QFileDialog::AnyFile);
  }
  return *dialog_;
}

bool TOpenDialog::Execute() {
  QFileDialog& dialog = fileDialog();
  dialog.setDirectory(QDir::currentPath());
  dialog.setNameFilters(Filter.isEmpty() ? QStringList() : NameFiltersOf(Filter));
  dialog.setDefaultSuffix(DefaultExt);
  if (!FileName.isEmpty()) dialog.selectFile(QFileInfo(FileName).fileName());

  const int closedWith = ShowModal(dialog);
  CloseCompletionLists(dialog);
  if (closedWith != QDialog::Accepted) return false;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty()) return false;
  const QFileInfo file(chosen.first());
  FileName = QDir::toNativeSeparators(file.absoluteFilePath());
  QDir::setCurrent(file.absolutePath());
  return true;
}

TSaveDialog::TSaveDialog(QWidget* Owner) : TOpenDialog(Owner, QFileDialog::AcceptSave) {}

// ---------------------------------------------------------------------------

int MessageDlg(const QString& Msg, TMsgDlgType /*DlgType*/,
               std::initializer_list<TMsgDlgBtn> Buttons, int /*HelpCtx*/) {
  QMessageBox::StandardButtons buttons;
  for (const TMsgDlgBtn button : Buttons) {
    buttons |= button == mbOK ? QMessageBox::Ok : QMessageBox::Cancel;
  }
  // mtConfirmation is the only type the program uses.
  QWidget* owner = QApplication::activeWindow();
  QMessageBox box(QMessageBox::Question, QStringLiteral("Confirm"), Msg, buttons, owner);
  box.setTextFormat(Qt::PlainText);
  switch (ShowModal(box)) {
    case QMessageBox::Ok: return mrOk;
    case QMessageBox::Cancel: return mrCancel;
    default: return mrNone;
  }
}

}  // namespace platform
