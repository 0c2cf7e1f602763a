// The application object and the form class: what the program's entry
// function and its one window need from the windowing system, on Qt Widgets.
#ifndef WINDOW_PLATFORM_APPLICATION_H_
#define WINDOW_PLATFORM_APPLICATION_H_

#include <QApplication>
#include <QMessageBox>
#include <QString>
#include <QWidget>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "window/platform/exception.h"

namespace platform {

// Flags of Application->MessageBox: the buttons shown.
inline constexpr int kMessageBoxOk = 0;
inline constexpr int kMessageBoxOkCancel = 1;
// Results of Application->MessageBox: the button pressed.
inline constexpr int kMessageBoxResultOk = 1;
inline constexpr int kMessageBoxResultCancel = 2;

// A top-level window built from a Designer description. The description may
// carry two conventions of ours, applied by ApplyStoredLayout():
//   "fontHeight" (dynamic int property): the font's height in pixels, kept
//       whatever the screen's resolution, inherited by children as fonts are;
//   "autoSize" (dynamic bool property, labels): the label takes its text's
//       size and keeps its position.
// The window then widens if a text would otherwise be cut off: the desktop's
// font may be wider than the one the layout was drawn with. It never gets
// smaller than its designed size.
class TForm : public QWidget {
 protected:
  explicit TForm(QWidget* parent = nullptr);
  void ApplyStoredLayout();
};

// The one application object, reached through Application while it exists.
//
// The command line is the program's own: Qt is started with the program's
// name alone, so none of Qt's own options (-platform, -display, -style,
// -reverse, -session, ...) is ever taken from it; Qt still reads its
// environment (QT_QPA_PLATFORM, QT_SCALE_FACTOR, ...). Nothing is kept
// between runs: no settings file is read or written, Qt's own included
// (QtProject.conf, where its file dialog would keep its history and layout).
class TApplication {
 public:
  // argv[0] is the program's name; the rest of argv is not looked at.
  TApplication(int& argc, char** argv);
  ~TApplication();
  TApplication(const TApplication&) = delete;
  TApplication& operator=(const TApplication&) = delete;

  // Takes the program's icon and version record from its resources
  // (":/application/icon", ":/application/version") when it has them.
  void Initialize();

  // The application's name: the caption of ShowException's report. (The
  // desktop lists the window under its own caption.)
  QString Title;

  // Creates a form, which the application owns; the first one created is
  // the main form.
  template <class Form>
  void CreateForm(Form*& reference) {
    auto form = std::make_unique<Form>();
    reference = form.get();
    if (mainForm_ == nullptr) mainForm_ = form.get();
    forms_.push_back(std::move(form));
  }

  // Shows the main form centred on the desktop and processes events until
  // it is closed.
  int Run();

  // A modal box over the application: text under caption, with the buttons
  // of flags and no icon; returns the button pressed.
  int MessageBox(const QString& Text, const QString& Caption, int Flags);

  // The default error report: the error's message, with a full stop added
  // unless it is empty or ends in a character that sorts up to ".", under
  // the Title, with the error icon and an OK button.
  void ShowException(const std::exception& error);

  // Runs an event handler; an error it lets out is reported by
  // ShowException, as for every event of the application.
  void HandleEvent(const std::function<void()>& handler);

 private:
  QWidget* ownerWindow() const;

  // Qt's command line, which it refers to for as long as it runs.
  int qtArgc_ = 1;
  char* qtArgv_[2];
  std::unique_ptr<QApplication> qt_;
  std::vector<std::unique_ptr<QWidget>> forms_;
  QWidget* mainForm_ = nullptr;
};

extern TApplication* Application;

// The text of ShowException's report for this message.
QString ExceptionReportText(const QString& message);

// Shows a message box modally over owner (through ShowModal): the plain text
// under caption, with icon and buttons (OK the default when among them);
// returns the button pressed. The window manager draws the caption on the
// box's title bar and cuts it short where the box is too narrow, so the box is
// made at least CaptionWidth(caption) wide, as far as the screen allows.
int ShowMessageBox(QMessageBox::Icon icon, const QString& caption, const QString& text,
                   QMessageBox::StandardButtons buttons, QWidget* owner);

// An estimate of the width a window manager's title bar needs to show caption
// whole: the caption in the application's font made bold (as title bars are
// usually drawn), beside the window's icon and its three buttons (minimise,
// maximise, close), each taken as square, as high as the text with a margin.
int CaptionWidth(const QString& caption);

}  // namespace platform

#endif  // WINDOW_PLATFORM_APPLICATION_H_
