// Times a conversion through the window against the same conversion by the
// converter rec2txt runs, in one process and on one file, so that neither
// program's start-up is counted: what is compared is the time the user waits
// from choosing the file until the window is Idle again.
//
//   window_bench RECORDER_FILE [RUNS]
//
// Prints the median of each and their ratio; exits 1 when the window takes
// more than 1.10 times the converter's time.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <variant>
#include <vector>

#include "convert/converter.h"
#include "formats/text_format.h"
#include "window/Unit1.h"
#include "window/platform/application.h"
#include "window/platform/modal.h"

namespace {

using Seconds = std::chrono::duration<double>;
constexpr double kMaxWindowRatio = 1.10;

struct WindowConversion {
  // False when the conversion ended in a message box (answered with OK).
  bool converted = false;
  // From the user's confirmation in the open dialog to the window back in
  // Idle: the conversion as the user waits for it, without the time the
  // dialog takes to appear.
  std::chrono::nanoseconds afterChoice{0};
};

// Clicks "OPEN / CONVERT" on form and answers the open dialog with
// recorderFile, as a user would with no one at the screen, so that its
// converted file is written into recorderFile's folder (which becomes the
// working directory).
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
  form.Button2->Click();
  result.afterChoice = Clock::now() - chosen;
  return result;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The converted file of the run before is removed first, as every run writes
// a new file (replacing one costs extra on some file systems), and its data is
// sent to the disk, so that no run pays for the writeback of another.
void prepareRun(const std::filesystem::path& output) {
  std::filesystem::remove(output);
  ::sync();
}

double timeConverter(const std::filesystem::path& input, const std::filesystem::path& output) {
  prepareRun(output);
  const auto start = std::chrono::steady_clock::now();
  files::OutputFile out = files::OutputFile::replacing(output);
  convert::convertFile(input, out, formats::textFormat());
  return Seconds(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: window_bench RECORDER_FILE [RUNS]\n");
    return 2;
  }
  const std::filesystem::path input = std::filesystem::absolute(argv[1]);
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
  const std::filesystem::path converted = input.parent_path() / "CONVFILE.TXT";
  // Where the platform is Qt: no display needed.
  if (const char* qpa = std::getenv("QT_QPA_PLATFORM"); qpa == nullptr || *qpa == '\0') {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }

  platform::TApplication application(argc, argv);
  platform::Application->Initialize();
  platform::Application->Title = ApplicationTitle;
  platform::Application->CreateForm(Form1);
  Form1->Show();

  std::vector<double> window, converter;
  for (int run = 0; run <= runs; ++run) {  // run 0 warms the caches up and is not counted
    // Taking turns at going first, so that neither pays more often for what
    // the other left behind (the page cache's writeback, a busy spell).
    const bool converterFirst = run % 2 == 1;
    double converterTime = converterFirst ? timeConverter(input, converted) : 0;
    prepareRun(converted);
    const WindowConversion result = ConvertThroughWindow(*Form1, input);
    if (!result.converted) {
      std::fprintf(stderr, "window_bench: the window could not convert %s\n", input.c_str());
      return 2;
    }
    if (!converterFirst) converterTime = timeConverter(input, converted);
    if (run == 0) continue;
    window.push_back(Seconds(result.afterChoice).count());
    converter.push_back(converterTime);
  }
  std::filesystem::remove(converted);

  const double ratio = median(window) / median(converter);
  std::printf(
      "median: window %.3f s, converter %.3f s; window/converter = %.2fx (target <= %.2fx)\n",
      median(window), median(converter), ratio, kMaxWindowRatio);
  return ratio <= kMaxWindowRatio ? 0 : 1;
}
