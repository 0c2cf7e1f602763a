// Every modal dialog and message box of the program is shown through
// ShowModal(), the one place where the program waits for the user. Tests and
// benchmarks answer the dialogs here instead of a person.
#ifndef WINDOW_PLATFORM_MODAL_H_
#define WINDOW_PLATFORM_MODAL_H_

#include <functional>

class QDialog;

namespace platform {

// Shows dialog modally and returns how it was closed: QDialog::exec()'s
// result, which for a message box with standard buttons is the button pressed.
using ModalAnswerer = std::function<int(QDialog& dialog)>;

int ShowModal(QDialog& dialog);

// While it lives, dialogs are handed to answerer instead of being shown to
// the user; the previous answerer comes back when it goes.
class ModalAnswererScope {
 public:
  explicit ModalAnswererScope(ModalAnswerer answerer);
  ~ModalAnswererScope();
  ModalAnswererScope(const ModalAnswererScope&) = delete;
  ModalAnswererScope& operator=(const ModalAnswererScope&) = delete;

 private:
  ModalAnswerer previous_;
};

}  // namespace platform

#endif  // WINDOW_PLATFORM_MODAL_H_
