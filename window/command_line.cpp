#include "window/command_line.h"

#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QTimer>
#include <QUrl>
#include <QWindow>
#include <functional>
#include <utility>

#include "window/Unit1.h"
#include "window/platform/application.h"

namespace {

const QString Usage = QStringLiteral("usage: recconvert [FILE]\n");

CommandLine Refused(const QString& reason) {
  return {{}, QStringLiteral("recconvert: ") + reason + QLatin1Char('\n') + Usage};
}

// Runs action once, after the first paint of the widget it watches has
// reached the screen. Owned by that widget.
class AfterFirstPaint : public QObject {
 public:
  AfterFirstPaint(QWidget& widget, std::function<void()> action)
      : QObject(&widget), action_(std::move(action)) {
    widget.installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && action_) {
      watched->removeEventFilter(this);
      QTimer::singleShot(0, this, std::exchange(action_, nullptr));  // after the paint
    }
    return false;
  }

 private:
  std::function<void()> action_;
};

}  // namespace

CommandLine ReadCommandLine(const QStringList& arguments) {
  const QStringList given = arguments.mid(1);
  for (const QString& argument : given) {
    if (argument.startsWith(QLatin1Char('-'))) {
      return Refused(QStringLiteral("unknown option '") + argument + QLatin1Char('\''));
    }
  }
  if (given.size() > 1) return Refused(QStringLiteral("one file at a time"));
  if (given.isEmpty()) return {};
  // Relative to the working directory the program was started in, which the
  // conversion then leaves for the file's folder.
  return {QFileInfo(given.front()).absoluteFilePath(), {}};
}

CommandLine ReadCommandLine(int argc, const char* const argv[]) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QFile::decodeName(argv[i]);
  return ReadCommandLine(arguments);
}

void ConvertOnceShown(TForm1& form, const QString& file) {
  const auto convert = [&form, file] {
    platform::Application->HandleEvent([&] {
      if (QFileInfo(file).isDir()) {
        platform::Application->MessageBox(FileErrorText, FileErrorCaption,
                                          platform::kMessageBoxOkCancel);
      } else {
        form.TakeDroppedFiles({QUrl::fromLocalFile(file)});
      }
    });
  };
  const QWindow* window = form.windowHandle();
  if (form.isVisible() && window != nullptr && window->isExposed()) {
    convert();
  } else {
    new AfterFirstPaint(form, convert);
  }
}
