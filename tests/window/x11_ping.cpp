/*
 * Sends a _NET_WM_PING client message to a window over an X connection of its own, then polls the
 * root window for the echo until the deadline. Events on the root are selected before the ping is
 * sent, so that a quick answer is not missed. A display that cannot be opened counts as no answer.
 */
#include "tests/window/x11_ping.h"

#include <X11/Xlib.h>

#include <memory>
#include <thread>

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
  // With an empty event mask the server delivers the message to the client that created the
  // window, whatever events that client selected.
  XSendEvent(display.get(), window, False, NoEventMask, &message);
  XFlush(display.get());

  const auto deadline = std::chrono::steady_clock::now() + within;
  while (std::chrono::steady_clock::now() < deadline) {
    XEvent event{};
    // This check does not block when nothing matches, so the loop can keep to its deadline.
    if (XCheckTypedWindowEvent(display.get(), root, ClientMessage, &event)) {
      // Other client messages may reach the root too, so the atom, the stamp and the window must
      // all match.
      if (static_cast<Atom>(event.xclient.data.l[0]) == ping && event.xclient.data.l[1] == kStamp &&
          static_cast<Window>(event.xclient.data.l[2]) == window) {
        return true;
      }
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  return false;
}

}  // namespace window_testing
