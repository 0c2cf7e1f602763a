// The file dialogs and message boxes on Qt Widgets: Qt's own dialogs, sized
// and placed to fit.
#include "window/platform/qt/dialogs.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLayout>
#include <QLocale>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTreeView>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>

#include "window/platform/application.h"
#include "window/platform/dialogs.h"
#include "window/platform/qt/modal.h"
#include "window/platform/qt/widgets.h"

namespace platform {
namespace {

using qt::PathFromQString;
using qt::PathToQString;
using qt::ToQString;

// A title bar as CaptionWidth() takes it: the window's icon and three buttons,
// and this margin around each of them and at either end.
constexpr int kTitleBarItems = 4;
constexpr int kTitleBarMargin = 8;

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
QStringList TypeSamples(const std::string& Filter) {
  QStringList samples{QFileIconProvider().type(QFileInfo(QDir::currentPath()))};
  const QMimeDatabase types;
  for (const FilterEntry& entry : FilterEntries(Filter)) {
    for (const std::string& pattern : entry.patterns) {
      const QString name = ToQString(pattern).replace(QLatin1Char('*'), QLatin1Char('x'));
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
int WidthMissingForColumns(const QTreeView& view, const std::string& Filter) {
  const QHeaderView& header = *view.header();
  const QStringList samples[] = {SizeSamples(), TypeSamples(Filter), DateSamples()};
  int needed =
      header.sectionSize(kNameColumn) +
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
  return {client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
          frame.bottom() - client.bottom()};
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

// An estimate of the width a window manager's title bar needs to show caption
// whole: the caption in the application's font made bold (as title bars are
// usually drawn), beside the window's icon and its three buttons (minimise,
// maximise, close), each taken as square, as high as the text with a margin.
int CaptionWidth(const QString& caption) {
  QFont font = QApplication::font();
  font.setBold(true);
  const QFontMetrics metrics(font);
  const int item = metrics.height() + kTitleBarMargin;
  return metrics.horizontalAdvance(caption) + kTitleBarItems * item + 2 * kTitleBarMargin;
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

QMessageBox::Icon IconOf(BoxIcon icon) {
  switch (icon) {
    case BoxIcon::None: break;
    case BoxIcon::Question: return QMessageBox::Question;
    case BoxIcon::Error: return QMessageBox::Critical;
  }
  return QMessageBox::NoIcon;
}

}  // namespace

// The window manager draws the caption on the box's title bar and cuts it
// short where the box is too narrow, so the box is made at least
// CaptionWidth(caption) wide, as far as the screen allows. The text is plain.
Button ShowOnScreen(const MessageBoxRequest& request, BoxOwner owner) {
  QWidget* over = QApplication::activeWindow();
  if (over == nullptr && owner == BoxOwner::ActiveWindowOrMainForm &&
      Application->MainForm() != nullptr) {
    over = &qt::WidgetOf(*Application->MainForm());
  }
  QMessageBox::StandardButtons buttons;
  if (request.buttons.ok) buttons |= QMessageBox::Ok;
  if (request.buttons.cancel) buttons |= QMessageBox::Cancel;
  QMessageBox box(IconOf(request.icon), ToQString(request.caption), ToQString(request.text),
                  buttons, over);
  box.setTextFormat(Qt::PlainText);
  if (request.buttons.ok) box.setDefaultButton(QMessageBox::Ok);
  MakeWideEnoughForCaption(box, over);
  switch (qt::ShowModal(box)) {
    case QMessageBox::Ok: return Button::Ok;
    case QMessageBox::Cancel: return Button::Cancel;
    default: return Button::None;
  }
}

QStringList qt::NameFiltersOf(const std::string& Filter) {
  QStringList filters;
  for (const FilterEntry& entry : FilterEntries(Filter)) {
    QStringList patterns;
    for (const std::string& pattern : entry.patterns) {
      patterns << caseInsensitivePattern(ToQString(pattern));
    }
    // The dialog shows the description alone (HideNameFilterDetails) and
    // takes the patterns from the last parentheses.
    filters << ToQString(entry.description) + QStringLiteral(" (") +
                   patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
  }
  return filters;
}

// ---------------------------------------------------------------------------

// Qt's own file dialog rather than the desktop's: it behaves the same on every
// desktop, and it can be answered by tests. It lists a folder's details:
// name, size, type and date, the last three each as wide as its texts need.
// It opens centred over its owner at the size the user left it at, made wide
// enough to show all four columns whole; never larger than the screen, where
// it always lies whole, with the window manager's frame.
struct TOpenDialog::Native : QObject {
  Native(QWidget& owner, QFileDialog::AcceptMode mode) : owner_(&owner), mode_(mode) {}
  // The dialog goes with it, out of this filter's sight first: a dialog being
  // destroyed is no QFileDialog any more.
  ~Native() override {
    if (dialog_ == nullptr) return;
    dialog_->removeEventFilter(this);
    delete dialog_;
  }
  Native(const Native&) = delete;
  Native& operator=(const Native&) = delete;

  std::optional<std::filesystem::path> Show(const FileDialogRequest& request) {
    QFileDialog& dialog = fileDialog();
    filter_ = request.filter;
    dialog.setDirectory(PathToQString(request.folder));
    dialog.setNameFilters(qt::NameFiltersOf(request.filter));
    dialog.setDefaultSuffix(ToQString(request.defaultExt));
    if (!request.fileName.empty()) dialog.selectFile(PathToQString(request.fileName));

    const int closedWith = qt::ShowModal(dialog);
    CloseCompletionLists(dialog);
    if (closedWith != QDialog::Accepted) return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) return std::nullopt;
    return PathFromQString(chosen.first());
  }

 protected:
  // At its show event the dialog's children are laid out and it is not on the
  // screen yet. A position set here also keeps Qt's dialog from placing
  // itself, which on a second showing under a window manager lands it lower
  // by the height of its title bar, and lower again each time after.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != dialog_ || event->type() != QEvent::Show) return false;
    QSize size = dialog_->size();
    const auto* details = dialog_->findChild<QTreeView*>(QStringLiteral("treeView"));
    if (details != nullptr && details->isVisible()) {
      size.rwidth() += WidthMissingForColumns(*details, filter_);
    }
    if (owner_ != nullptr) {
      dialog_->setGeometry(PlacedOver(*owner_, size));
    } else {
      dialog_->resize(size);  // and Qt centres it on the screen
    }
    return false;
  }

 private:
  QFileDialog& fileDialog() {
    if (dialog_ == nullptr) {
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

  QPointer<QWidget> owner_;
  QFileDialog::AcceptMode mode_;
  std::string filter_;
  // Made at the first showing and kept, a child of the owner, only hidden
  // between uses: a dialog made for each use takes about ten times as long to
  // appear.
  QPointer<QFileDialog> dialog_;
};

TOpenDialog::TOpenDialog(TForm& Owner, FileDialogKind Kind)
    : kind_(Kind),
      native_(std::make_unique<Native>(qt::WidgetOf(Owner), Kind == FileDialogKind::Open
                                                                ? QFileDialog::AcceptOpen
                                                                : QFileDialog::AcceptSave)) {}

TOpenDialog::~TOpenDialog() = default;

std::optional<std::filesystem::path> TOpenDialog::ShowOnScreen(const FileDialogRequest& request) {
  return native_->Show(request);
}

}  // namespace platform
