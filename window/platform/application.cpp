#include "window/platform/application.h"

#include <QFile>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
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

QString readResource(const char* name) {
  QFile file(QString::fromLatin1(name));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll()).trimmed();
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

TApplication::TApplication(int& argc, char** argv) : qt_(argc, argv) { Application = this; }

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
  QMessageBox box(QMessageBox::NoIcon, Caption, Text, buttons, ownerWindow());
  box.setTextFormat(Qt::PlainText);
  box.setDefaultButton(QMessageBox::Ok);
  return ShowModal(box) == QMessageBox::Ok ? kMessageBoxResultOk : kMessageBoxResultCancel;
}

void TApplication::ShowException(const std::exception& error) {
  const auto* own = dynamic_cast<const Exception*>(&error);
  const QString message = own != nullptr ? own->Message() : QString::fromLocal8Bit(error.what());
  QMessageBox box(QMessageBox::Critical, Title, ExceptionReportText(message), QMessageBox::Ok,
                  ownerWindow());
  box.setTextFormat(Qt::PlainText);
  ShowModal(box);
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
