#include "window/platform/dialogs.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QDateTime>
#include <QDir>
#include <QEvent>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLocale>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTreeView>
#include <algorithm>
#include <cmath>

#include "window/platform/application.h"
#include "window/platform/modal.h"

namespace platform {
namespace {

// "*.REC" -> "*.[rR][eE][cC]": file names on this system are case-sensitive,
// the patterns were written for one where they are not. "*.*" means every
// file there, also those without a dot.
QString caseInsensitivePattern(const QString& pattern) {
  if (pattern == QLatin1String("*.*")) return QStringLiteral("*");
  QString result;
  for (const QChar c : pattern) {
    if (c.toLower() != c.toUpper()) {
      result += QLatin1Char('[') + c.toLower() + c.toUpper() + QLatin1Char(']');
    } else {
      result += c;
    }
  }
  return result;
}

// The name field's completion list is a window of its own, a popup that
// grabs the pointer: hiding the dialog leaves it on the screen when the
// dialog was confirmed while the list showed (Return on a typed name), and
// the next click anywhere only closes it. Closed here, whichever way the
// dialog was closed.
void CloseCompletionLists(QFileDialog& dialog) {
  for (QCompleter* completer : dialog.findChildren<QCompleter*>()) {
    if (QAbstractItemView* list = completer->popup()) list->hide();
  }
}

// The columns of the dialog's details view, as Qt's file system model has them.
enum DetailsColumn { kNameColumn, kSizeColumn, kTypeColumn, kDateColumn };
constexpr DetailsColumn kFittedColumns[] = {kSizeColumn, kTypeColumn, kDateColumn};

// Texts at least as wide as those a column shows, written as Qt's file
// system model writes them: sizes in the system locale's units (up to four
// digits with two decimals), dates and times in its short format (each month,
// as names differ in width, with wide digits). Made once: the dialog is
// measured each time it opens.
const QStringList& SizeSamples() {
  static const QStringList samples = [] {
    const QLocale locale = QLocale::system();
    QStringList sizes{locale.formattedDataSize(1023)};
    for (int power = 1; power <= 4; ++power) {
      sizes << locale.formattedDataSize(static_cast<qint64>(1023.99 * std::pow(1024.0, power)));
    }
    return sizes;
  }();
  return samples;
}

const QStringList& DateSamples() {
  static const QStringList samples = [] {
    const QLocale locale = QLocale::system();
    QStringList dates;
    for (int month = 1; month <= 12; ++month) {
      dates << locale.toString(QDateTime(QDate(2000, month, 28), QTime(23, 58, 58)),
                               QLocale::ShortFormat);
    }
    return dates;
  }();
  return samples;
}

// The type of a folder (the dialog starts in the working folder), and of the
// files the filter's patterns name ("*.txt": "plain text document"), as the
// dialog's icon provider and the MIME database name them.
QStringList TypeSamples(const QString& Filter) {
  QStringList samples{QFileIconProvider().type(QFileInfo(QDir::currentPath()))};
  const QMimeDatabase types;
  const QStringList parts = Filter.split(QLatin1Char('|'));
  for (qsizetype i = 1; i < parts.size(); i += 2) {
    for (const QString& pattern : parts[i].split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
      const QString name = QString(pattern.trimmed()).replace(QLatin1Char('*'), QLatin1Char('x'));
      samples << types.mimeTypeForFile(name, QMimeDatabase::MatchExtension).comment();
    }
  }
  return samples;
}

// The width a cell needs to show the widest of texts whole: the item view
// elides a text wider than its cell less a focus margin either side.
int CellWidthFor(const QTreeView& view, const QStringList& texts) {
  const QFontMetrics metrics(view.font());
  int widest = 0;
  for (const QString& text : texts) widest = std::max(widest, metrics.horizontalAdvance(text));
  const int margin = view.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &view) + 1;
  return widest + 2 * margin;
}

// How much wider the details view must be to show every column whole: the
// name column as Qt sized it, the others as wide as their widest samples,
// their headings or what they show now, and room for the vertical scroll
// bar, which a long folder brings.
int WidthMissingForColumns(const QTreeView& view, const QString& Filter) {
  const QHeaderView& header = *view.header();
  const QStringList samples[] = {SizeSamples(), TypeSamples(Filter), DateSamples()};
  int needed = header.sectionSize(kNameColumn) +
               view.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, view.verticalScrollBar());
  for (int i = 0; i < 3; ++i) {
    const int column = kFittedColumns[i];
    needed += std::max({header.sectionSize(column), header.sectionSizeHint(column),
                        CellWidthFor(view, samples[i])});
  }
  const int shown = view.width() - 2 * view.frameWidth();
  return std::max(0, needed - shown);
}

// The window manager's frame around window, which it gives the dialogs over
// it too: nothing until window has been shown under one.
QMargins FrameOf(const QWidget& window) {
  const QRect frame = window.frameGeometry();
  const QRect client = window.geometry();
  return {client.left() - frame.left(), client.top() - frame.top(),
          frame.right() - client.right(), frame.bottom() - client.bottom()};
}

// A window of size centred over owner, moved in as far as needed for it to
// lie whole on owner's screen, frame and all: no larger than the screen's
// available area (less the frame) allows.
QRect PlacedOver(const QWidget& owner, QSize size) {
  const QRect area = owner.screen()->availableGeometry() - FrameOf(owner);
  size = size.boundedTo(area.size());
  QRect placed(QPoint(), size);
  placed.moveCenter(owner.geometry().center());
  placed.moveLeft(std::clamp(placed.left(), area.left(), area.right() + 1 - size.width()));
  placed.moveTop(std::clamp(placed.top(), area.top(), area.bottom() + 1 - size.height()));
  return placed;
}

// The file dialog's icons and file types, told by names alone. Qt's own
// provider reads the start of every file a folder shows to tell its type:
// a read that never returns (/proc/kmsg, a device shown as a file) would
// then hang the dialog, and with it the window, which keeps processing the
// dialog's folder updates while it converts. A child of the dialog, which
// owns it.
class IconsByName : public QObject, public QFileIconProvider {
 public:
  explicit IconsByName(QObject* dialog) : QObject(dialog) {}

  QIcon icon(const QFileInfo& info) const override {
    return QFileIconProvider::icon(info.isDir() ? QAbstractFileIconProvider::Folder
                                                : QAbstractFileIconProvider::File);
  }
  using QFileIconProvider::icon;

  QString type(const QFileInfo& info) const override {
    if (!info.isFile()) return QFileIconProvider::type(info);
    const QMimeType type = names_.mimeTypeForFile(info, QMimeDatabase::MatchExtension);
    return type.comment().isEmpty() ? type.name() : type.comment();
  }

 private:
  QMimeDatabase names_;
};

}  // namespace

QStringList NameFiltersOf(const QString& Filter) {
  const QStringList parts = Filter.split(QLatin1Char('|'));
  QStringList filters;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QStringList patterns;
    for (const QString& pattern : parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
      patterns << caseInsensitivePattern(pattern.trimmed());
    }
    // The dialog shows the description alone (HideNameFilterDetails) and
    // takes the patterns from the last parentheses.
    filters << parts[i] + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) +
                   QLatin1Char(')');
  }
  return filters;
}

// ---------------------------------------------------------------------------

TOpenDialog::TOpenDialog(QWidget* Owner) : TOpenDialog(Owner, QFileDialog::AcceptOpen) {}

TOpenDialog::TOpenDialog(QWidget* Owner, QFileDialog::AcceptMode mode)
    : QObject(Owner), owner_(Owner), mode_(mode) {}

QFileDialog& TOpenDialog::fileDialog() {
  if (dialog_ == nullptr) {
    // Qt's own dialog rather than the desktop's: it behaves the same on every
    // desktop, and it can be answered by tests.
    dialog_ = new QFileDialog(owner_);
    dialog_->setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::HideNameFilterDetails |
                        QFileDialog::DontConfirmOverwrite);
    dialog_->setAcceptMode(mode_);
    dialog_->setFileMode(QFileDialog::AnyFile);
    dialog_->setIconProvider(new IconsByName(dialog_));
    // Size, type and date as wide as what they show; the name column keeps
    // the width Qt gives it, and the date, the last, takes what room is left.
    if (auto* details = dialog_->findChild<QTreeView*>(QStringLiteral("treeView"))) {
      for (const DetailsColumn column : kFittedColumns) {
        details->header()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
      }
    }
    dialog_->installEventFilter(this);
  }
  return *dialog_;
}

// At its show event the dialog's children are laid out and it is not on the
// screen yet. A position set here also keeps Qt's dialog from placing itself,
// which on a second showing under a window manager lands it lower by the
// height of its title bar, and lower again each time after.
bool TOpenDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched != dialog_ || event->type() != QEvent::Show) return false;
  QSize size = dialog_->size();
  const auto* details = dialog_->findChild<QTreeView*>(QStringLiteral("treeView"));
  if (details != nullptr && details->isVisible()) {
    size.rwidth() += WidthMissingForColumns(*details, Filter);
  }
  if (owner_ != nullptr) {
    dialog_->setGeometry(PlacedOver(*owner_, size));
  } else {
    dialog_->resize(size);  // and Qt centres it on the screen
  }
  return false;
}

bool TOpenDialog::Execute() {
  QFileDialog& dialog = fileDialog();
  dialog.setDirectory(QDir::currentPath());
  dialog.setNameFilters(Filter.isEmpty() ? QStringList() : NameFiltersOf(Filter));
  dialog.setDefaultSuffix(DefaultExt);
  if (!FileName.isEmpty()) dialog.selectFile(QFileInfo(FileName).fileName());

  const int closedWith = ShowModal(dialog);
  CloseCompletionLists(dialog);
  if (closedWith != QDialog::Accepted) return false;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty()) return false;
  const QFileInfo file(chosen.first());
  FileName = QDir::toNativeSeparators(file.absoluteFilePath());
  QDir::setCurrent(file.absolutePath());
  return true;
}

TSaveDialog::TSaveDialog(QWidget* Owner) : TOpenDialog(Owner, QFileDialog::AcceptSave) {}

// ---------------------------------------------------------------------------

int MessageDlg(const QString& Msg, TMsgDlgType /*DlgType*/,
               std::initializer_list<TMsgDlgBtn> Buttons, int /*HelpCtx*/) {
  QMessageBox::StandardButtons buttons;
  for (const TMsgDlgBtn button : Buttons) {
    buttons |= button == mbOK ? QMessageBox::Ok : QMessageBox::Cancel;
  }
  // mtConfirmation is the only type the program uses.
  switch (ShowMessageBox(QMessageBox::Question, QStringLiteral("Confirm"), Msg, buttons,
                         QApplication::activeWindow())) {
    case QMessageBox::Ok: return mrOk;
    case QMessageBox::Cancel: return mrCancel;
    default: return mrNone;
  }
}

}  // namespace platform
