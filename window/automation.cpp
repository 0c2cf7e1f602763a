#include "window/automation.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

#include "window/Unit1.h"
#include "window/platform/modal.h"

bool ConvertThroughWindow(TForm1& form, const QString& recorderFile) {
  bool boxShown = false;
  const platform::ModalAnswererScope answerer([&](QDialog& dialog) {
    if (auto* files = qobject_cast<QFileDialog*>(&dialog)) {
      files->selectFile(recorderFile);
      dialog.accept();
      return dialog.result();
    }
    boxShown = true;
    return static_cast<int>(QMessageBox::Ok);
  });
  form.Button2->click();
  return !boxShown;
}
