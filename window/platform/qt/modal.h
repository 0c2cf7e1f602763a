// The Qt dialogs the platform draws for the program's requests
// (window/platform/modal.h) are all shown through ShowModal(QDialog&). Qt's
// own tests answer them here, to drive Qt's real dialogs.
#ifndef WINDOW_PLATFORM_QT_MODAL_H_
#define WINDOW_PLATFORM_QT_MODAL_H_

#include <functional>

class QDialog;

namespace platform::qt {

// Shows dialog modally and returns how it was closed: QDialog::exec()'s
// result, which for a message box with standard buttons is the button pressed.
using DialogAnswerer = std::function<int(QDialog& dialog)>;

int ShowModal(QDialog& dialog);

// While it lives, dialogs are handed to answerer instead of being shown to
// the user; the previous answerer comes back when it goes. Requests answered
// by platform::ModalAnswererScope never get this far.
class DialogAnswererScope {
 public:
  explicit DialogAnswererScope(DialogAnswerer answerer);
  ~DialogAnswererScope();
  DialogAnswererScope(const DialogAnswererScope&) = delete;
  DialogAnswererScope& operator=(const DialogAnswererScope&) = delete;

 private:
  DialogAnswerer previous_;
};

}  // namespace platform::qt

#endif  // WINDOW_PLATFORM_QT_MODAL_H_
