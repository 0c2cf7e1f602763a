// Times what a click on each button costs the user before the file dialog is
// there, and what closing it costs before the window takes the next click:
//
//   dialog_bench [RUNS]
//
// Runs on the display it is given (on Xvfb: xvfb-run -a dialog_bench), with
// Qt's real dialogs, in a scratch folder holding one recorder file and a
// converted file. "open" is from the click to the dialog's first paint,
// "close" from Cancel to the click's command having returned. Prints the
// median and the slowest of RUNS runs of each (the first run, which loads
// the file system model and the icons, is shown on its own).
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QMetaObject>
#include <QPushButton>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "window/Unit1.h"
#include "window/platform/application.h"
#include "window/platform/qt/widgets.h"

namespace {

// Notes the first paint of the file dialog after a click and cancels the
// dialog from its own event loop right after.
class DialogTimer : public QObject {
 public:
  void start() {
    clock_.start();
    opened_ = -1;
    closing_ = false;
  }
  double openedMs() const { return opened_ / 1e6; }
  qint64 cancelledAt() const { return cancelled_; }
  const QElapsedTimer& clock() const { return clock_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Paint || closing_) return false;
    auto* dialog = qobject_cast<QFileDialog*>(watched);
    if (dialog == nullptr) return false;
    opened_ = clock_.nsecsElapsed();
    closing_ = true;
    QMetaObject::invokeMethod(
        dialog,
        [this, dialog] {
          cancelled_ = clock_.nsecsElapsed();
          dialog->reject();
        },
        Qt::QueuedConnection);
    return false;
  }

 private:
  QElapsedTimer clock_;
  qint64 opened_ = -1;
  qint64 cancelled_ = 0;
  bool closing_ = false;
};

struct Timings {
  std::vector<double> open, close;
};

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void report(const char* name, const Timings& timings, double firstOpen) {
  std::printf(
      "%-12s open: first %6.1f ms, median %6.1f ms, slowest %6.1f ms;"
      " close: median %5.1f ms, slowest %5.1f ms\n",
      name, firstOpen, median(timings.open),
      *std::max_element(timings.open.begin(), timings.open.end()), median(timings.close),
      *std::max_element(timings.close.begin(), timings.close.end()));
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
  const std::filesystem::path scratch =
      std::filesystem::temp_directory_path() / ("dialog_bench." + std::to_string(::getpid()));
  std::filesystem::create_directories(scratch);
  std::ofstream(scratch / "A.REC", std::ios::binary) << std::string(12 + 28 * 10, '\1');
  std::ofstream(scratch / "CONVFILE.TXT", std::ios::binary) << "text\r\n";
  std::filesystem::current_path(scratch);

  platform::TApplication application(argc, argv);
  platform::Application->Initialize();
  platform::Application->CreateForm(Form1);
  Form1->Show();
  QApplication::processEvents();

  DialogTimer timer;
  qApp->installEventFilter(&timer);
  const std::pair<const char*, QPushButton*> buttons[] = {
      {"OPEN/CONVERT", &platform::qt::WidgetOf(*Form1->Button2)},
      {"SAVE AS...", &platform::qt::WidgetOf(*Form1->Button1)}};
  for (const auto& [name, button] : buttons) {
    Timings timings;
    double first = 0;
    for (int run = 0; run <= runs; ++run) {
      timer.start();
      button->click();  // returns once the dialog is closed again
      const double closed = (timer.clock().nsecsElapsed() - timer.cancelledAt()) / 1e6;
      QApplication::processEvents();
      if (run == 0) {
        first = timer.openedMs();
        continue;
      }
      timings.open.push_back(timer.openedMs());
      timings.close.push_back(closed);
    }
    report(name, timings, first);
  }
  std::filesystem::current_path(scratch.parent_path());
  std::filesystem::remove_all(scratch);
  return 0;
}
