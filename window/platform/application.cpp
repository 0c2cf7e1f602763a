#include "window/platform/application.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QFontMetrics>
#include <QIcon>
#include <QLabel>
#include <QLayout>
#include <QScreen>
#include <QSettings>
#include <QStyle>
#include <QVariant>
#include <algorithm>

#include "window/platform/modal.h"

namespace platform {

TApplication* Application = nullptr;

namespace {

constexpr char kIconResource[] = ":/application/icon";
constexpr char kVersionResource[] = ":/application/version";
// Space left between the widest text and the window's right edge when the
// window has to widen for it.
constexpr int kRightMargin = 8;
// A title bar as CaptionWidth() takes it: the window's icon and three buttons,
// and this margin around each of them and at either end.
constexpr int kTitleBarItems = 4;
constexpr int kTitleBarMargin = 8;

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

// Qt sizes a box to its text and buttons, fixing its size each time it lays
// it out; the row of buttons spans the whole box, so a minimum width for it
// makes Qt lay the box out at least that wide (centred over its owner as
// usual).
void MakeWideEnoughForCaption(QMessageBox& box, const QWidget* owner) {
  auto* buttons = box.findChild<QDialogButtonBox*>();
  if (buttons == nullptr) return;
  const QScreen* screen = owner != nullptr ? owner->screen() : QGuiApplication::primaryScreen();
  const int width = std::min(CaptionWidth(box.windowTitle()), screen->availableGeometry().width());
  const QMargins margins = box.layout()->contentsMargins();
  buttons->setMinimumWidth(width - margins.left() - margins.right());
}

}  // namespace

QString ExceptionReportText(const QString& message) {
  if (message.isEmpty() || message.back() <= QLatin1Char('.')) return message;
  return message + QLatin1Char('.');
}

// ---------------------------------------------------------------------------

TForm::TForm(QWidget* parent) : QWidget(parent) {}

void TForm::ApplyStoredLayout() {
  // The controls keep their places whatever the window's size: a smaller
  // window would cut them off.
  setMinimumSize(size());
  // Parents before children (findChildren lists them in that order), so that
  // a child's own height overrides the one it inherits.
  QList<QWidget*> widgets = findChildren<QWidget*>();
  widgets.prepend(this);
  for (QWidget* widget : widgets) {
    const QVariant height = widget->property("fontHeight");
    if (!height.isValid()) continue;
    QFont font = widget->font();
    font.setPixelSize(height.toInt());
    widget->setFont(font);
  }
  int textRight = 0;
  for (QLabel* label : findChildren<QLabel*>()) {
    if (label->property("autoSize").toBool()) label->resize(label->sizeHint());
    textRight = std::max(textRight, label->geometry().right() + 1);
  }
  if (textRight > width()) resize(textRight + kRightMargin, height());
}

// ---------------------------------------------------------------------------

int CaptionWidth(const QString& caption) {
  QFont font = QApplication::font();
  font.setBold(true);
  const QFontMetrics metrics(font);
  const int item = metrics.height() + kTitleBarMargin;
  return metrics.horizontalAdvance(caption) + kTitleBarItems * item + 2 * kTitleBarMargin;
}

int ShowMessageBox(QMessageBox::Icon icon, const QString& caption, const QString& text,
                   QMessageBox::StandardButtons buttons, QWidget* owner) {
  QMessageBox box(icon, caption, text, buttons, owner);
  box.setTextFormat(Qt::PlainText);
  if (buttons.testFlag(QMessageBox::Ok)) box.setDefaultButton(QMessageBox::Ok);
  MakeWideEnoughForCaption(box, owner);
  return ShowModal(box);
}

// ---------------------------------------------------------------------------

TApplication::TApplication(int& argc, char** argv) : qtArgv_{ProgramName(argc, argv), nullptr} {
  KeepNoSettings();
  qt_ = std::make_unique<QApplication>(qtArgc_, qtArgv_);
  Application = this;
}

TApplication::~TApplication() {
  forms_.clear();
  Application = nullptr;
}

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
  const QScreen* screen = mainForm_->screen();
  mainForm_->setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter,
                                             mainForm_->size(), screen->availableGeometry()));
  mainForm_->show();
  return QApplication::exec();
}

QWidget* TApplication::ownerWindow() const {
  if (QWidget* active = QApplication::activeWindow()) return active;
  return mainForm_;
}

int TApplication::MessageBox(const QString& Text, const QString& Caption, int Flags) {
  const auto buttons = Flags == kMessageBoxOkCancel ? QMessageBox::Ok | QMessageBox::Cancel
                                                    : QMessageBox::Ok;
  const int pressed = ShowMessageBox(QMessageBox::NoIcon, Caption, Text, buttons, ownerWindow());
  return pressed == QMessageBox::Ok ? kMessageBoxResultOk : kMessageBoxResultCancel;
}

void TApplication::ShowException(const std::exception& error) {
  const auto* own = dynamic_cast<const Exception*>(&error);
  const QString message = own != nullptr ? own->Message() : QString::fromLocal8Bit(error.what());
  ShowMessageBox(QMessageBox::Critical, Title, ExceptionReportText(message), QMessageBox::Ok,
                 ownerWindow());
}

void TApplication::HandleEvent(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& error) {
    ShowException(error);
  } catch (...) {
    ShowException(Exception(QString()));
  }
}

}  // namespace platform
