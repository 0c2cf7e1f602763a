#include "window/automation.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

#include "window/Unit1.h"
#include "window/platform/modal.h"

WindowConversion ConvertThroughWindow(TForm1& form, const QString& recorderFile) {
  using Clock = std::chrono::steady_clock;
  WindowConversion result{true, {}};
  Clock::time_point chosen;
  const platform::ModalAnswererScope answerer([&](QDialog& dialog) {
    if (auto* files = qobject_cast<QFileDialog*>(&dialog)) {
      files->selectFile(recorderFile);
      dialog.accept();
      chosen = Clock::now();
      return dialog.result();
    }
    result.converted = false;
    return static_cast<int>(QMessageBox::Ok);
  });
  form.Button2->click();
  result.afterChoice = Clock::now() - chosen;
  return result;
}
