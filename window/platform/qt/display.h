// Whether Qt can reach the windowing system it would start on, asked before
// QApplication is made: Qt ends a program whose platform cannot start with an
// abort (and a hint to reinstall it), which no caller can catch.
#ifndef WINDOW_PLATFORM_QT_DISPLAY_H_
#define WINDOW_PLATFORM_QT_DISPLAY_H_

#include <memory>
#include <string>

namespace platform::qt {

class XcbConnection;

// Asks whether any of the platforms Qt would try (QT_QPA_PLATFORM's list, or
// Qt's own choice from the session) can be opened. The X connection it made
// to ask is held until the probe ends, which the caller lets happen only once
// QApplication has its own: an X server whose last client leaves resets, and
// drops a connection set up meanwhile (Qt's, which then aborts).
class WindowSystemProbe {
 public:
  WindowSystemProbe();
  ~WindowSystemProbe();
  WindowSystemProbe(const WindowSystemProbe&) = delete;
  WindowSystemProbe& operator=(const WindowSystemProbe&) = delete;

  // Why none can be opened, in a few words for the user: "no display:
  // DISPLAY is not set", "cannot open the display ':99'". Empty when one of
  // them can, or is one this check does not know (offscreen, vnc, ...),
  // which Qt is left to start.
  const std::string& whyNoneOpens() const { return whyNoneOpens_; }

 private:
  std::unique_ptr<XcbConnection> x11_;
  std::string whyNoneOpens_;
};

}  // namespace platform::qt

#endif  // WINDOW_PLATFORM_QT_DISPLAY_H_
