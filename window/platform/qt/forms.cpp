// Forms and controls on Qt Widgets: a form is a QWidget built by uic from its
// stored description (a Designer .ui file), its controls the widgets named
// there.
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEvent>
#include <QFile>
#include <QMetaObject>
#include <QMimeData>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QVariant>
#include <QWindow>
#include <algorithm>
#include <stdexcept>
#include <utility>

#include "ui_Unit1.h"
#include "window/platform/application.h"
#include "window/platform/qt/widgets.h"

namespace platform {
namespace {

// Space left between the widest text and the window's right edge when the
// window has to widen for it.
constexpr int kRightMargin = 8;

// Builds the widgets of the stored description named name into window.
void BuildStoredForm(std::string_view name, QWidget& window) {
  if (name == "Form1") {
    Ui::TForm1().setupUi(&window);
    return;
  }
  throw std::logic_error("no stored description of a form named " + std::string(name));
}

// Tells the drag source whether the drop is taken. Taken as a copy, never as
// a move, which would have the source delete the file.
void AnswerDrop(QDropEvent& event, bool taken) {
  if (taken) {
    event.setDropAction(Qt::CopyAction);
    event.accept();
  } else {
    event.ignore();
  }
}

// What a drop holds, as TDropFilesEvent takes it.
std::vector<std::filesystem::path> DroppedFiles(const QMimeData& data) {
  std::vector<std::filesystem::path> files;
  for (const QUrl& url : data.urls()) {
    const QString file = url.toLocalFile();
    files.push_back(file.isEmpty() ? std::filesystem::path() : qt::PathFromQString(file));
  }
  return files;
}

// The form's window: passes drops on to the form's handler.
class FormWindow : public QWidget {
 public:
  TDropFilesEvent onDropFiles;

 protected:
  // Whatever is dragged in may be dropped: Qt delivers no drop to a window
  // that refused the drag as it entered, and a drop the form does not take is
  // to be answered by the form (with a box that says why), not with nothing.
  void dragEnterEvent(QDragEnterEvent* event) override { AnswerDrop(*event, true); }

  // A drop during a conversion or a copy is discarded with all other input
  // (RunBusy).
  void dropEvent(QDropEvent* event) override {
    bool taken = false;
    Application->HandleEvent(
        [&] { taken = onDropFiles && onDropFiles(DroppedFiles(*event->mimeData())); });
    AnswerDrop(*event, taken);
  }
};

// Runs action once, after the first paint of the widget it watches has
// reached the screen. Owned by that widget.
class AfterFirstPaintFilter : public QObject {
 public:
  AfterFirstPaintFilter(QWidget& widget, std::function<void()> action)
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

template <class Widget>
Widget& FindControl(const TForm& owner, std::string_view name) {
  const QString objectName = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
  auto* widget = qt::WidgetOf(owner).findChild<Widget*>(objectName);
  if (widget == nullptr) {
    throw std::logic_error("the form has no control named " + std::string(name));
  }
  return *widget;
}

}  // namespace

struct TForm::Native {
  FormWindow window;
};

struct TControl::Native {
  explicit Native(QWidget& control) : widget(&control) {}
  ~Native() { QObject::disconnect(clicked); }
  Native(const Native&) = delete;
  Native& operator=(const Native&) = delete;

  QPointer<QWidget> widget;
  QMetaObject::Connection clicked;
};

// ---------------------------------------------------------------------------

TForm::TForm(std::string_view StoredName) : native_(std::make_unique<Native>()) {
  BuildStoredForm(StoredName, native_->window);
}

TForm::~TForm() { components_.clear(); }

void TForm::SetCaption(const std::string& Caption) {
  native_->window.setWindowTitle(qt::ToQString(Caption));
}

void TForm::Show() { native_->window.show(); }
void TForm::Hide() { native_->window.hide(); }
bool TForm::Visible() const { return native_->window.isVisible(); }
bool TForm::Close() { return native_->window.close(); }
void TForm::Repaint() { native_->window.repaint(); }

void TForm::Post(std::function<void()> call) {
  QMetaObject::invokeMethod(
      &native_->window, [call = std::move(call)] { Application->HandleEvent(call); },
      Qt::QueuedConnection);
}

// A conversion begun before the window was painted would keep it blank,
// with no progress to see, until the end.
void TForm::AfterFirstPaint(std::function<void()> action) {
  auto asEvent = [action = std::move(action)] { Application->HandleEvent(action); };
  const QWindow* window = native_->window.windowHandle();
  if (native_->window.isVisible() && window != nullptr && window->isExposed()) {
    asEvent();
  } else {
    new AfterFirstPaintFilter(native_->window, std::move(asEvent));
  }
}

void TForm::AcceptDroppedFiles(TDropFilesEvent OnDropFiles) {
  native_->window.onDropFiles = std::move(OnDropFiles);
  native_->window.setAcceptDrops(true);
}

void TForm::ApplyStoredLayout() {
  QWidget& window = native_->window;
  // Parents before children (findChildren lists them in that order), so that
  // a child's own height overrides the one it inherits.
  QList<QWidget*> widgets = window.findChildren<QWidget*>();
  widgets.prepend(&window);
  for (QWidget* widget : widgets) {
    const QVariant height = widget->property("fontHeight");
    if (!height.isValid()) continue;
    QFont font = widget->font();
    font.setPixelSize(height.toInt());
    widget->setFont(font);
  }
  int textRight = 0;
  for (QLabel* label : window.findChildren<QLabel*>()) {
    if (label->property("autoSize").toBool()) label->resize(label->sizeHint());
    textRight = std::max(textRight, label->geometry().right() + 1);
  }
  if (textRight > window.width()) window.resize(textRight + kRightMargin, window.height());
}

// Qt scales the window's pixels itself (QT_SCALE_FACTOR, the screen's).
void TForm::SetMinimumClientSize(DesignedSize Size) {
  native_->window.setMinimumSize(Size.Width, Size.Height);
}

// ---------------------------------------------------------------------------

TControl::TControl(TForm& Owner, std::string_view Name)
    : native_(std::make_unique<Native>(FindControl<QWidget>(Owner, Name))) {}

TControl::~TControl() = default;

bool TControl::Visible() const { return !native_->widget->isHidden(); }
void TControl::Show() { native_->widget->show(); }
void TControl::Hide() { native_->widget->hide(); }
// Shown as the keyboard gives the focus, with the style's focus frame: Qt
// draws it only in a window whose focus last moved by the keyboard, and a
// focus given back after a mouse click, a dialog or a hidden control would
// otherwise be there unseen (Space still pressing the button).
void TControl::SetFocus() {
  QWidget& widget = *native_->widget;
  widget.window()->setAttribute(Qt::WA_KeyboardFocusChange);
  widget.setFocus(Qt::OtherFocusReason);
  widget.update();  // already focused: no focus event repaints it
}

TButton::TButton(TForm& Owner, std::string_view Name) : TControl(Owner, Name) {
  native().clicked = QObject::connect(&qt::WidgetOf(*this), &QPushButton::clicked, [this] {
    Application->HandleEvent([this] {
      if (OnClick) OnClick(this);
    });
  });
}

void TButton::SetCaption(const std::string& Caption) {
  qt::WidgetOf(*this).setText(qt::ToQString(Caption));
}

void TButton::Click() { qt::WidgetOf(*this).click(); }

TLabel::TLabel(TForm& Owner, std::string_view Name) : TControl(Owner, Name) {
  qt::WidgetOf(*this);  // a label, or the stored description is wrong
}

void TLabel::SetCaption(const std::string& Caption) {
  qt::WidgetOf(*this).setText(qt::ToQString(Caption));
}

TProgressBar::TProgressBar(TForm& Owner, std::string_view Name) : TControl(Owner, Name) {
  qt::WidgetOf(*this);  // a progress bar, or the stored description is wrong
}

int TProgressBar::Max() const { return qt::WidgetOf(*this).maximum(); }
void TProgressBar::SetMax(int Max) { qt::WidgetOf(*this).setMaximum(Max); }
int TProgressBar::Position() const { return qt::WidgetOf(*this).value(); }
// setValue() repaints the bar at once, and only when its picture changes.
void TProgressBar::SetPosition(int Position) { qt::WidgetOf(*this).setValue(Position); }

// ---------------------------------------------------------------------------

namespace qt {
namespace {

template <class Widget>
Widget& As(const TControl& control) {
  auto* widget = qobject_cast<Widget*>(&WidgetOf(control));
  if (widget == nullptr) throw std::logic_error("a control of another kind in the stored form");
  return *widget;
}

}  // namespace

QWidget& WidgetOf(const TForm& form) { return form.native().window; }
QWidget& WidgetOf(const TControl& control) { return *control.native().widget; }
QPushButton& WidgetOf(const TButton& button) { return As<QPushButton>(button); }
QLabel& WidgetOf(const TLabel& label) { return As<QLabel>(label); }
QProgressBar& WidgetOf(const TProgressBar& bar) { return As<QProgressBar>(bar); }

QString ToQString(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString PathToQString(const std::filesystem::path& path) {
#ifdef Q_OS_WIN
  return QString::fromStdWString(path.native());
#else
  return QFile::decodeName(QByteArray::fromStdString(path.native()));
#endif
}

std::filesystem::path PathFromQString(const QString& name) {
#ifdef Q_OS_WIN
  return std::filesystem::path(name.toStdWString());
#else
  return std::filesystem::path(QFile::encodeName(name).toStdString());
#endif
}

}  // namespace qt
}  // namespace platform
