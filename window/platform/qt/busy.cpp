// Long work on Qt: a thread of its own, and an event loop here meanwhile that
// discards the user's input.
#include "window/platform/busy.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QEventLoop>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <thread>
#include <utility>

#include "window/platform/qt/widgets.h"

namespace platform {
namespace {

// What a person does to a window with the mouse, the keyboard, a pen or a
// finger, or by dropping something on it.
bool isUserInput(QEvent::Type type) {
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::InputMethod:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::DragLeave:
    case QEvent::Drop:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::NativeGesture: return true;
    default: return false;
  }
}

// While it lives: every user input to the application is discarded, the
// busy cursor shows, and closing window is turned into a request to stop.
class BusyState : public QObject {
 public:
  BusyState(QWidget& window, std::stop_source& stop) : window_(window), stop_(stop) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    qApp->installEventFilter(this);
  }
  ~BusyState() override {
    qApp->removeEventFilter(this);
    QApplication::restoreOverrideCursor();
  }
  BusyState(const BusyState&) = delete;
  BusyState& operator=(const BusyState&) = delete;

  bool closeAsked() const { return closeAsked_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (isUserInput(event->type())) return true;
    if (event->type() == QEvent::Close && watched == &window_) {
      // Not closed yet: the work stops first, so that its files are left
      // as they were, and the window closes after it.
      event->ignore();
      closeAsked_ = true;
      stop_.request_stop();
      return true;
    }
    return false;
  }

 private:
  QWidget& window_;
  std::stop_source& stop_;
  bool closeAsked_ = false;
};

}  // namespace

void RunBusy(TForm& form, const std::function<void(std::stop_token)>& work) {
  QWidget& window = qt::WidgetOf(form);
  std::stop_source stop;
  std::exception_ptr error;
  bool closeAsked = false;
  {
    const BusyState busy(window, stop);
    QEventLoop loop;
    std::thread worker([&] {
      try {
        work(stop.get_token());
      } catch (...) {
        error = std::current_exception();
      }
      // Queued behind whatever the work asked this thread to show.
      QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();
    closeAsked = busy.closeAsked();
  }
  if (closeAsked) {
    QMetaObject::invokeMethod(&window, &QWidget::close, Qt::QueuedConnection);
  }
  if (error) std::rethrow_exception(error);
}

void ShowFromWork(TForm& form, std::stop_token stop, const std::function<void()>& call) {
  QMetaObject::invokeMethod(&qt::WidgetOf(form), call, Qt::BlockingQueuedConnection);
  StopIfClosed(stop);
}

}  // namespace platform
