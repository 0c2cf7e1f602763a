// Whether Qt can reach the windowing system it would start on, asked before
// QApplication is made: Qt ends a program whose platform cannot start with an
// abort (and a hint to reinstall it), which no caller can catch.
#ifndef WINDOW_PLATFORM_QT_DISPLAY_H_
#define WINDOW_PLATFORM_QT_DISPLAY_H_

#include <string>

namespace platform::qt {

// Why none of the platforms Qt would try (QT_QPA_PLATFORM's list, or Qt's
// own choice from the session) can be opened, in a few words for the user:
// "no display: DISPLAY is not set", "cannot open the display ':99'". Empty
// when one of them can, or is one this check does not know (offscreen,
// vnc, ...), which Qt is left to start.
std::string WhyNoWindowSystemOpens();

}  // namespace platform::qt

#endif  // WINDOW_PLATFORM_QT_DISPLAY_H_
