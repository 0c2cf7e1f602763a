#include "tests/window/x11_ping.h"

#include <X11/Xlib.h>
#include <poll.h>

#include <memory>

namespace window_testing {

bool AnswersPing(unsigned long window, std::chrono::milliseconds within) {
  const std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(nullptr), XCloseDisplay);
  if (display == nullptr) return false;
  const Window root = DefaultRootWindow(display.get());
  const Atom protocols = XInternAtom(display.get(), "WM_PROTOCOLS", False);
  const Atom ping = XInternAtom(display.get(), "_NET_WM_PING", False);
  constexpr long kStamp = 4242;  // echoed in the answer
  // Programs send the answer to those selecting either of these on the root
  // (Qt: StructureNotify, others: SubstructureNotify), and to the window manager.
  XSelectInput(display.get(), root, StructureNotifyMask | SubstructureNotifyMask);
  XEvent message{};
  message.xclient.type = ClientMessage;
  message.xclient.window = window;
  message.xclient.message_type = protocols;
  message.xclient.format = 32;
  message.xclient.data.l[0] = static_cast<long>(ping);
  message.xclient.data.l[1] = kStamp;
  message.xclient.data.l[2] = static_cast<long>(window);
  XSendEvent(display.get(), window, False, NoEventMask, &message);
  XFlush(display.get());

  // Each event as it comes: the connection is waited on for the next.
  const auto deadline = std::chrono::steady_clock::now() + within;
  for (;;) {
    while (XPending(display.get()) > 0) {
      XEvent event{};
      XNextEvent(display.get(), &event);
      if (event.type == ClientMessage && event.xclient.window == root &&
          static_cast<Atom>(event.xclient.data.l[0]) == ping && event.xclient.data.l[1] == kStamp &&
          static_cast<Window>(event.xclient.data.l[2]) == window) {
        return true;
      }
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd connection{ConnectionNumber(display.get()), POLLIN, 0};
    ::poll(&connection, 1, static_cast<int>(left.count()));
  }
}

}  // namespace window_testing
