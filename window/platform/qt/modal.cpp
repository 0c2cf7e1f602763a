/*
 * Routes dialogs through one replaceable function, by default QDialog::exec(), which scopes swap
 * out and put back.
 */
#include "window/platform/qt/modal.h"

#include <QDialog>
#include <utility>

namespace platform::qt {
namespace {

DialogAnswerer& currentAnswerer() {
  static DialogAnswerer answerer = [](QDialog& dialog) { return dialog.exec(); };
  return answerer;
}

}  // namespace

int ShowModal(QDialog& dialog) { return currentAnswerer()(dialog); }

DialogAnswererScope::DialogAnswererScope(DialogAnswerer answerer)
    : previous_(std::exchange(currentAnswerer(), std::move(answerer))) {}

// Nested scopes must end in reverse order, or an outdated answerer is restored.
DialogAnswererScope::~DialogAnswererScope() { currentAnswerer() = std::move(previous_); }

}  // namespace platform::qt
