// Renders the window as it looks at start into a PNG file, with no display
// needed: window_screenshot OUT.png (run with QT_QPA_PLATFORM=offscreen).
#include <QApplication>
#include <QPixmap>
#include <QString>
#include <cstdio>

#include "window/Unit1.h"
#include "window/platform/qt/widgets.h"

int main(int argc, char* argv[]) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: window_screenshot OUT.png\n");
    return 2;
  }
  const QString output = QString::fromLocal8Bit(argv[1]);
  platform::TApplication application(argc, argv);
  platform::Application->Initialize();
  platform::Application->CreateForm(Form1);
  Form1->Show();
  QApplication::processEvents();
  if (!platform::qt::WidgetOf(*Form1).grab().save(output, "PNG")) {
    std::fprintf(stderr, "window_screenshot: cannot write %s\n", qPrintable(output));
    return 1;
  }
  return 0;
}
