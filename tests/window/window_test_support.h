// The window's tests on Qt (tests/window/*.cpp): the form's test bench
// (tests/window/form/) with what the tests of Qt's own behaviour add to it:
// the widgets behind the form's controls, Qt's dialogs as they were shown,
// watchers of events, drag and drop as the desktop does it.
#ifndef TESTS_WINDOW_WINDOW_TEST_SUPPORT_H_
#define TESTS_WINDOW_WINDOW_TEST_SUPPORT_H_

#include <gtest/gtest.h>

#include <QDialog>
#include <QEvent>
#include <QMimeData>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "tests/window/form/form_test_support.h"
#include "window/platform/qt/modal.h"
#include "window/platform/qt/widgets.h"

// Lets test failures show QStrings as text.
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}

namespace window_testing {

// The Qt widget behind a form or one of its controls.
template <class Handle>
auto& widgetOf(Handle* handle) {
  return platform::qt::WidgetOf(*handle);
}
template <class Handle>
auto& widgetOf(Handle& handle) {
  return platform::qt::WidgetOf(handle);
}

QString qstr(const fs::path& path);

// A Qt dialog or box as shown, in describe()'s words for the request it was
// made for.
std::string describe(QDialog& dialog);

// Calls onEvent for each event of type that reaches target, while it lives.
class EventWatcher : public QObject {
 public:
  EventWatcher(QObject* target, QEvent::Type type, std::function<void()> onEvent);
  ~EventWatcher() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<QObject> target_;
  QEvent::Type type_;
  std::function<void()> onEvent_;
};

// What a file manager offers for a drag: a copy or a move. It proposes a
// move (Shift), which the window must not take.
inline constexpr Qt::DropActions kOffered = Qt::CopyAction | Qt::MoveAction;

// The drag's data, as a file manager or a browser gives it.
std::unique_ptr<QMimeData> MimeDataOf(const std::vector<driver::Dropped>& items);

}  // namespace window_testing

#endif  // TESTS_WINDOW_WINDOW_TEST_SUPPORT_H_
