/*
 * Turns what Qt shows and receives into things a test can compare or count. A dialog becomes one
 * line of text: a message box is tried first, then a file dialog, and other dialogs give just
 * their title, with the helpers in the unnamed namespace supplying the icon, button and filter
 * parts. The event watcher is its target's event filter from construction to destruction and lets
 * every event through. Drag data is built in one pass over the test's items.
 */
#include "tests/window/window_test_support.h"

#include <QComboBox>
#include <QFileDialog>
#include <QMessageBox>
#include <QUrl>
#include <utility>

namespace window_testing {
namespace {

std::string iconName(QMessageBox::Icon icon) {
  switch (icon) {
    case QMessageBox::NoIcon: return "no-icon";
    case QMessageBox::Information: return "information";
    case QMessageBox::Warning: return "warning";
    case QMessageBox::Critical: return "error";
    case QMessageBox::Question: return "question";
  }
  return "?";
}

// Names follow the table's order, not the box's: a box with Cancel and OK gives "OK+Cancel". A
// standard button missing from the table adds nothing.
std::string buttonNames(const QMessageBox& box) {
  static const std::pair<QMessageBox::StandardButton, const char*> kNames[] = {
      {QMessageBox::Ok, "OK"},         {QMessageBox::Cancel, "Cancel"},
      {QMessageBox::Yes, "Yes"},       {QMessageBox::No, "No"},
      {QMessageBox::Abort, "Abort"},   {QMessageBox::Retry, "Retry"},
      {QMessageBox::Ignore, "Ignore"}, {QMessageBox::Close, "Close"},
      {QMessageBox::Help, "Help"}};
  std::string names;
  for (const auto& [button, name] : kNames) {
    if (!box.standardButtons().testFlag(button)) continue;
    if (!names.empty()) names += '+';
    names += name;
  }
  return names;
}

// The filter entries as the dialog lists them.
std::string shownFilters(const QFileDialog& dialog) {
  QStringList entries;
  // Without a child combo box of this name the list stays empty and the result is "".
  if (const auto* combo = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))) {
    for (int i = 0; i < combo->count(); ++i) entries << combo->itemText(i);
  }
  return entries.join(QStringLiteral("; ")).toStdString();
}

}  // namespace

QString qstr(const fs::path& path) { return platform::qt::PathToQString(path); }

std::string describe(QDialog& dialog) {
  if (auto* box = qobject_cast<QMessageBox*>(&dialog)) {
    return "box \"" + box->windowTitle().toStdString() + "\" \"" + box->text().toStdString() +
           "\" " + iconName(box->icon()) + " " + buttonNames(*box);
  }
  if (auto* files = qobject_cast<QFileDialog*>(&dialog)) {
    std::string text = files->acceptMode() == QFileDialog::AcceptOpen ? "open" : "save";
    text += " dialog \"" + shownFilters(*files) + "\"";
    if (!files->defaultSuffix().isEmpty()) text += " ext=" + files->defaultSuffix().toStdString();
    return text;
  }
  return "dialog \"" + dialog.windowTitle().toStdString() + "\"";
}

EventWatcher::EventWatcher(QObject* target, QEvent::Type type, std::function<void()> onEvent)
    : target_(target), type_(type), onEvent_(std::move(onEvent)) {
  target_->installEventFilter(this);
}

EventWatcher::~EventWatcher() {
  // The QPointer is null once the target has been destroyed, so either of the two may go first.
  if (target_ != nullptr) target_->removeEventFilter(this);
}

bool EventWatcher::eventFilter(QObject* watched, QEvent* event) {
  if (watched == target_ && event->type() == type_) onEvent_();
  // False passes the event on, so the target handles it after onEvent_ has run.
  return false;
}

std::unique_ptr<QMimeData> MimeDataOf(const std::vector<driver::Dropped>& items) {
  auto data = std::make_unique<QMimeData>();
  // setUrls replaces the whole list, so files and links are gathered here in their given order and
  // set once.
  QList<QUrl> urls;
  for (const auto& [kind, what] : items) {
    switch (kind) {
      case driver::Dropped::Kind::File:
        urls << QUrl::fromLocalFile(qstr(files::pathFromUtf8(what)));
        break;
      case driver::Dropped::Kind::WebLink: urls << QUrl(QString::fromStdString(what)); break;
      case driver::Dropped::Kind::Text: data->setText(QString::fromStdString(what)); break;
      case driver::Dropped::Kind::Picture:
        data->setData(QStringLiteral("image/png"), QByteArray("\x89PNG\r\n", 6));
        break;
    }
  }
  if (!urls.isEmpty()) data->setUrls(urls);
  return data;
}

}  // namespace window_testing
