// Asking a window whether its program is alive, as a window manager does:
// Xlib apart from the tests, whose Qt headers its macros would break.
#ifndef TESTS_WINDOW_X11_PING_H_
#define TESTS_WINDOW_X11_PING_H_

#include <chrono>

namespace window_testing {

// Sends window (an X window id) the window manager's ping (_NET_WM_PING) and
// waits up to within for its answer, which its program sends to the root
// window. True when it came.
bool AnswersPing(unsigned long window, std::chrono::milliseconds within);

}  // namespace window_testing

#endif  // TESTS_WINDOW_X11_PING_H_
