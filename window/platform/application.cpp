// The application object's policy, the same on every platform; the platform
// starts it, runs its event loop and draws its boxes
// (window/platform/<platform>/application.cpp).
#include "window/platform/application.h"

#include "window/platform/busy.h"

namespace platform {

TApplication* Application = nullptr;

std::string ExceptionReportText(const std::string& message) {
  // As bytes: a message ending in a character beyond ASCII gets its stop too.
  if (message.empty() || static_cast<unsigned char>(message.back()) <= '.') return message;
  return message + '.';
}

int TApplication::MessageBox(const std::string& Text, const std::string& Caption, int Flags) {
  const MessageBoxRequest request{
      Caption, Text, BoxIcon::None, {true, Flags == kMessageBoxOkCancel}};
  const Button pressed =
      ShowModal(request, [&] { return ShowOnScreen(request, BoxOwner::ActiveWindowOrMainForm); });
  return pressed == Button::Ok ? kMessageBoxResultOk : kMessageBoxResultCancel;
}

void TApplication::ShowException(const std::exception& error) {
  const MessageBoxRequest request{
      Title, ExceptionReportText(error.what()), BoxIcon::Error, {true, false}};
  ShowModal(request, [&] { return ShowOnScreen(request, BoxOwner::ActiveWindowOrMainForm); });
}

void TApplication::HandleEvent(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const Closing&) {
  } catch (const std::exception& error) {
    ShowException(error);
  } catch (...) {
    ShowException(Exception(std::string()));
  }
}

}  // namespace platform
