// The application object on Qt Widgets: a QApplication started without the
// program's command line and without settings.
#include "window/platform/application.h"

#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QScreen>
#include <QSettings>
#include <QStyle>

#include "window/platform/qt/display.h"
#include "window/platform/qt/widgets.h"

namespace platform {
namespace {

constexpr char kIconResource[] = ":/application/icon";
constexpr char kVersionResource[] = ":/application/version";

QString readResource(const char* name) {
  QFile file(QString::fromLatin1(name));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll()).trimmed();
}

// Every QSettings that names an organisation, Qt's own file dialog among them
// (it reads its folder history, view and column widths when it is made and
// writes them when it is destroyed, in QtProject.conf), keeps its files under
// the path set for its format and scope. Qt has no switch to keep it from the
// disk, so that path is /dev/null, which is no folder: no settings file there
// can be found, opened or made, and no folder is made on the way (as
// ~/.config would be, or /.config when HOME is unset).
void KeepNoSettings() {
  for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat}) {
    for (const QSettings::Scope scope : {QSettings::UserScope, QSettings::SystemScope}) {
      QSettings::setPath(format, scope, QStringLiteral("/dev/null"));
    }
  }
}

// Qt keeps its command line for as long as it runs; a program started with
// none at all still gets a name.
char* ProgramName(int argc, char** argv) {
  static char unnamed[] = "";
  return argc > 0 && argv[0] != nullptr ? argv[0] : unnamed;
}

// Where window's frame is centred on the desktop.
QPoint FrameCentredAt(const QWidget& window) {
  return QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, window.frameGeometry().size(),
                             window.screen()->availableGeometry())
      .topLeft();
}

// The frame is the window manager's, and on X11 its size is known only once
// it has been put around the window (_NET_FRAME_EXTENTS): the window, first
// centred by its client area, is moved once so that its frame is centred,
// as soon as Qt knows the frame. Owned by the window; gone once it has
// moved it. Where no window manager frames the window, it stays as placed.
class CentreOnceFramed : public QObject {
 public:
  explicit CentreOnceFramed(QWidget& window) : QObject(&window), window_(window) {
    window.installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* /*watched*/, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (type != QEvent::Move && type != QEvent::Paint && type != QEvent::Show) return false;
    if (window_.frameGeometry() == window_.geometry()) return false;  // no frame known yet
    window_.removeEventFilter(this);
    window_.move(FrameCentredAt(window_));  // the frame's place
    deleteLater();
    return false;
  }

 private:
  QWidget& window_;
};

}  // namespace

// Qt is started with the program's name alone, so none of Qt's own options
// (-platform, -display, -style, -reverse, -session, ...) is ever taken from
// the command line; Qt still reads its environment (QT_QPA_PLATFORM,
// QT_SCALE_FACTOR, ...).
struct TApplication::Native {
  Native(int argc, char** argv) : qtArgv{ProgramName(argc, argv), nullptr} {
    // Asked first: Qt aborts where its platform cannot start. The probe
    // holds its connection until Qt has made its own.
    const qt::WindowSystemProbe probe;
    if (!probe.whyNoneOpens().empty()) throw NoWindowSystem(probe.whyNoneOpens());
    KeepNoSettings();
    qt = std::make_unique<QApplication>(qtArgc, qtArgv);
  }

  // Qt's command line, which it refers to for as long as it runs.
  int qtArgc = 1;
  char* qtArgv[2];
  std::unique_ptr<QApplication> qt;
};

TApplication::TApplication(int& argc, char** argv) : native_(std::make_unique<Native>(argc, argv)) {
  Application = this;
}

TApplication::~TApplication() {
  forms_.clear();
  Application = nullptr;
}

// The icon and version record are resources of the Qt implementation
// (":/application/icon", ":/application/version").
void TApplication::Initialize() {
  if (QFile::exists(QString::fromLatin1(kIconResource))) {
    QApplication::setWindowIcon(QIcon(QString::fromLatin1(kIconResource)));
  }
  if (const QString version = readResource(kVersionResource); !version.isEmpty()) {
    QApplication::setApplicationVersion(version);
  }
}

int TApplication::Run() {
  if (mainForm_ == nullptr) return 0;
  QWidget& window = qt::WidgetOf(*mainForm_);
  const QScreen* screen = window.screen();
  window.setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, window.size(),
                                         screen->availableGeometry()));
  new CentreOnceFramed(window);
  window.show();
  return QApplication::exec();
}

}  // namespace platform
