/*
 * Clicks Button2 while modal requests are answered in code: a file dialog gets recorderFile, any
 * other box gets OK and marks the conversion as failed.
 */
#include "window/automation.h"

#include <variant>

#include "window/Unit1.h"
#include "window/platform/modal.h"

WindowConversion ConvertThroughWindow(TForm1& form, const std::filesystem::path& recorderFile) {
  using Clock = std::chrono::steady_clock;
  WindowConversion result{true, {}};
  Clock::time_point chosen;
  const platform::ModalAnswererScope answerer([&](const platform::ModalRequest& request) {
    if (std::holds_alternative<platform::FileDialogRequest>(request)) {
      chosen = Clock::now();
      return platform::ModalAnswer{platform::Button::None, recorderFile};
    }
    result.converted = false;
    return platform::ModalAnswer{platform::Button::Ok, {}};
  });
  // The answerer must already be in place, since the dialog is requested during this call.
  form.Button2->Click();
  result.afterChoice = Clock::now() - chosen;
  return result;
}
