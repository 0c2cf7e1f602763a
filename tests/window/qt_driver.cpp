// The form's tests on Qt: the real window, headless (QT_QPA_PLATFORM=offscreen)
// or on an X server.
#include <QApplication>
#include <QCoreApplication>
#include <QDropEvent>
#include <QMetaObject>
#include <QProgressBar>
#include <QTest>
#include <QThreadPool>
#include <QWindow>

#include "tests/window/window_test_support.h"

namespace window_testing::driver {

// Show() only asks for the window; the wait handles events until the window system has exposed it.
// A timeout is recorded as a failure and the test goes on.
void ShowForm(platform::TForm& form) {
  form.Show();
  if (!QTest::qWaitForWindowExposed(&platform::qt::WidgetOf(form))) {
    ADD_FAILURE() << "the window was not shown";
  }
}

void RunPostedWork(platform::TForm& form) {
  // Only the queued calls addressed to this form's widget are delivered; its other posted events,
  // and those of other objects, stay queued.
  QCoreApplication::sendPostedEvents(&platform::qt::WidgetOf(form), QEvent::MetaCall);
}

void ProcessEvents() { QCoreApplication::processEvents(); }

// Once its tasks are done, the pool ends its threads instead of keeping them.
void EndIdleThreads() { QThreadPool::globalInstance()->waitForDone(); }

std::vector<std::string> CloseWindowsLeftOpen() {
  std::vector<std::string> shown;
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (!window->isVisible()) continue;
    shown.push_back(std::string(window->metaObject()->className()) + " \"" +
                    window->windowTitle().toStdString() + "\"");
    window->close();
  }
  return shown;
}

Watch WatchPosition(platform::TProgressBar& bar, std::function<void(int position)> onChange) {
  auto connection = std::make_shared<QMetaObject::Connection>(QObject::connect(
      &platform::qt::WidgetOf(bar), &QProgressBar::valueChanged, std::move(onChange)));
  // The pointer held is null, so a Watch from here tests as false while it is active. The deleter
  // still runs when the last copy goes, and that ends the connection.
  return std::shared_ptr<void>(nullptr, [connection](void*) { QObject::disconnect(*connection); });
}

Watch WatchShown(platform::TControl& control, std::function<void()> onShown) {
  return std::make_shared<EventWatcher>(&platform::qt::WidgetOf(control), QEvent::Show,
                                        std::move(onShown));
}

// Qt passes every drag on to the window, which answers it.
bool ReachesTheForm(Dropped::Kind /*kind*/) { return true; }

bool Drop(TForm1& form, const std::vector<Dropped>& items) {
  const std::unique_ptr<QMimeData> data = MimeDataOf(items);
  // windowHandle() is null until the widget has a native window, so the form must have been shown
  // first.
  QWindow& window = *platform::qt::WidgetOf(form).windowHandle();
  const QPoint at = platform::qt::WidgetOf(*form.Button2).geometry().center();
  QDragEnterEvent enter(at, kOffered, data.get(), Qt::LeftButton, Qt::ShiftModifier);
  // Qt chooses the widget that will get the drop while it handles the enter event, so this one has
  // to come first. Both events only point at data, which lives to the end of the function.
  QCoreApplication::sendEvent(&window, &enter);
  QDropEvent drop(at, kOffered, data.get(), Qt::LeftButton, Qt::ShiftModifier);
  QCoreApplication::sendEvent(&window, &drop);
  return drop.isAccepted();
}

}  // namespace window_testing::driver
