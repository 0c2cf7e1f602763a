// Forms and their controls: windows made from a stored description, which
// each platform keeps in its own form (window/platform/<platform>/), and the
// buttons, labels and progress bar in them, found there by name. The form's
// code sets their texts and state; the platform draws them, lays them out and
// passes the user's clicks and drops on.
#ifndef WINDOW_PLATFORM_FORMS_H_
#define WINDOW_PLATFORM_FORMS_H_

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// What events name as their sender.
class TObject {
 public:
  TObject() = default;
  virtual ~TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;
};

// A size in pixels of a screen of 96 per inch, as forms are designed; each
// platform scales it as it scales the form.
struct DesignedSize {
  int Width = 0;
  int Height = 0;
};

// A handler of an event, given the object the event came from.
using TNotifyEvent = std::function<void(TObject* Sender)>;

// Files dropped on a form: one path each for the files, an empty one for
// what is no file on this computer (a web link). Text or a picture dropped
// gives none. Returns true when the drop is taken.
using TDropFilesEvent = std::function<bool(const std::vector<std::filesystem::path>& Files)>;

// A top-level window. Whatever the platform calls in it (a click's handler,
// a drop, posted work) runs as Application->HandleEvent() runs a handler.
class TForm : public TObject {
 public:
  ~TForm() override;

  // The platform's own window behind the form; opaque here.
  struct Native;
  Native& native() const { return *native_; }

  void SetCaption(const std::string& Caption);
  void Show();
  void Hide();
  bool Visible() const;
  // Asks the form to close, as the user does; false when it stays open.
  bool Close();
  // Paints the form at once: while a command runs, events wait.
  void Repaint();

  // Runs call from the event loop after the caller has returned, unless the
  // form is gone by then.
  void Post(std::function<void()> call);
  // Runs action once the form is on the screen and has been painted: at
  // once, when it already is.
  void AfterFirstPaint(std::function<void()> action);
  // Takes drops of files anywhere on the form, from a file manager, as a
  // copy: the files are never moved.
  void AcceptDroppedFiles(TDropFilesEvent OnDropFiles);

 protected:
  // Builds the window from the stored description of that name.
  explicit TForm(std::string_view StoredName);

  // Makes a component the form owns and frees with itself.
  template <class Component, class... Arguments>
  Component* Own(Arguments&&... arguments) {
    auto component = std::make_unique<Component>(std::forward<Arguments>(arguments)...);
    Component* made = component.get();
    components_.push_back(std::move(component));
    return made;
  }

  // Applies the stored description's layout once the texts are in place:
  // controls may take their texts' size, and the window widens where a text
  // would otherwise be cut off (the desktop's font may be wider than the one
  // it was laid out with).
  void ApplyStoredLayout();
  // The smallest client area the user may give the window, dragging its
  // frame or otherwise; never smaller than the stored layout made it.
  void SetMinimumClientSize(DesignedSize Size);

 private:
  std::unique_ptr<Native> native_;
  // Freed before the window they are part of.
  std::vector<std::unique_ptr<TObject>> components_;
};

// A control of a form, found by its name in the form's stored description.
class TControl : public TObject {
 public:
  ~TControl() override;

  // The platform's own control behind it; opaque here.
  struct Native;
  Native& native() const { return *native_; }

  // The control's own visibility, as Show() and Hide() leave it; it is on the
  // screen when its form is too.
  bool Visible() const;
  void Show();
  void Hide();
  void SetFocus();

 protected:
  TControl(TForm& Owner, std::string_view Name);

 private:
  std::unique_ptr<Native> native_;
};

class TButton : public TControl {
 public:
  TButton(TForm& Owner, std::string_view Name);

  void SetCaption(const std::string& Caption);
  // Does what a click on the button does.
  void Click();

  // Called when the button is clicked, with the button as Sender.
  TNotifyEvent OnClick;
};

class TLabel : public TControl {
 public:
  TLabel(TForm& Owner, std::string_view Name);

  void SetCaption(const std::string& Caption);
};

// A bar from 0 to Max, filled up to Position. Setting a new position paints
// it at once.
class TProgressBar : public TControl {
 public:
  TProgressBar(TForm& Owner, std::string_view Name);

  int Max() const;
  void SetMax(int Max);
  int Position() const;
  void SetPosition(int Position);
};

}  // namespace platform

#endif  // WINDOW_PLATFORM_FORMS_H_
