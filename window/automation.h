// Drives the window as a user would, with no one at the screen: for
// benchmarks that time a conversion through the window. Needs the
// application object.
#ifndef WINDOW_AUTOMATION_H_
#define WINDOW_AUTOMATION_H_

#include <chrono>
#include <filesystem>

class TForm1;

struct WindowConversion {
  // False when the conversion ended in a message box (answered with OK).
  bool converted = false;
  // From the user's confirmation in the open dialog to the window back in
  // Idle: the conversion as the user waits for it, without the time the
  // dialog takes to appear.
  std::chrono::nanoseconds afterChoice{0};
};

// Clicks "OPEN / CONVERT" on form and answers the open dialog with
// recorderFile, so that its converted file is written into recorderFile's
// folder (which becomes the working directory).
WindowConversion ConvertThroughWindow(TForm1& form, const std::filesystem::path& recorderFile);

#endif  // WINDOW_AUTOMATION_H_
