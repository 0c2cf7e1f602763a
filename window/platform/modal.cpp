#include "window/platform/modal.h"

#include <QDialog>
#include <utility>

namespace platform {
namespace {

ModalAnswerer& currentAnswerer() {
  static ModalAnswerer answerer = [](QDialog& dialog) { return dialog.exec(); };
  return answerer;
}

}  // namespace

int ShowModal(QDialog& dialog) { return currentAnswerer()(dialog); }

ModalAnswererScope::ModalAnswererScope(ModalAnswerer answerer)
    : previous_(std::exchange(currentAnswerer(), std::move(answerer))) {}

ModalAnswererScope::~ModalAnswererScope() { currentAnswerer() = std::move(previous_); }

}  // namespace platform
