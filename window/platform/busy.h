// Long work done while the window stays alive: repainted when uncovered,
// answering the window manager, with a busy cursor, and taking no input.
#ifndef WINDOW_PLATFORM_BUSY_H_
#define WINDOW_PLATFORM_BUSY_H_

#include <exception>
#include <functional>
#include <stop_token>

namespace platform {

class TForm;

// Thrown out of work that stopped because its window was closed meanwhile.
// The command that ran it ends without a report; the window then closes.
class Closing : public std::exception {
 public:
  const char* what() const noexcept override { return "the window was closed"; }
};

// Runs work on a thread of its own and returns when it has ended, rethrowing
// what it threw. Meanwhile this thread keeps the application's windows alive:
// they are repainted, answer the window manager (which would otherwise offer
// to end a program that does not answer), and show a busy cursor. User input
// to them (clicks, keys, wheel turns, drops) is discarded as it arrives, never
// held until the work ends, so nothing happens afterwards that the user did
// not do after it. Closing form asks work to stop: stop requested on the
// token it is given, which it answers by throwing Closing; form is closed
// once RunBusy has returned and the command running it has ended.
void RunBusy(TForm& form, const std::function<void(std::stop_token)>& work);

// For work on RunBusy's thread: runs call on the form's thread and waits
// until it has run, so that the form shows what work has done before work
// goes on. Throws Closing when the form was closed meanwhile.
void ShowFromWork(TForm& form, std::stop_token stop, const std::function<void()>& call);

// Throws Closing when the form was closed meanwhile.
inline void StopIfClosed(std::stop_token stop) {
  if (stop.stop_requested()) throw Closing();
}

}  // namespace platform

#endif  // WINDOW_PLATFORM_BUSY_H_
