// Every modal dialog and message box of the program is shown through
// ShowModal(), the one place where the program waits for the user. What is
// shown is a plain request, the same on every platform; the platform draws it.
// Tests and benchmarks answer the requests here instead of a person.
#ifndef WINDOW_PLATFORM_MODAL_H_
#define WINDOW_PLATFORM_MODAL_H_

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace platform {

// The buttons of a message box, and how it was closed: None when by neither
// (the window's close button, where it has one).
enum class Button { None, Ok, Cancel };
struct BoxButtons {
  bool ok = true;
  bool cancel = false;
};
enum class BoxIcon { None, Question, Error };

// A message box: text under caption, with icon and buttons; OK, where among
// them, is the default.
struct MessageBoxRequest {
  std::string caption;
  std::string text;
  BoxIcon icon = BoxIcon::None;
  BoxButtons buttons;
};

enum class FileDialogKind { Open, Save };

// A file dialog, as TOpenDialog and TSaveDialog show it.
struct FileDialogRequest {
  FileDialogKind kind = FileDialogKind::Open;
  // Entries "description|pattern|description|pattern...", as TOpenDialog::Filter.
  std::string filter;
  // Appended to a typed name without an extension; empty for none.
  std::string defaultExt;
  // The folder it starts in.
  std::filesystem::path folder;
  // The name it proposes in that folder; empty for none.
  std::filesystem::path fileName;
};

using ModalRequest = std::variant<MessageBoxRequest, FileDialogRequest>;

// What the user did: for a box, the button pressed; for a file dialog, the
// file confirmed (a relative name is one typed in the dialog's folder), none
// when it was cancelled.
struct ModalAnswer {
  Button pressed = Button::None;
  std::optional<std::filesystem::path> file;
};

using ModalAnswerer = std::function<ModalAnswer(const ModalRequest& request)>;

// Shows request and waits for the user: through the answerer while one is
// set, otherwise with showOnScreen, the platform's own dialog for it.
Button ShowModal(const MessageBoxRequest& request, const std::function<Button()>& showOnScreen);
std::optional<std::filesystem::path> ShowModal(
    const FileDialogRequest& request,
    const std::function<std::optional<std::filesystem::path>()>& showOnScreen);

// While it lives, requests are handed to answerer instead of being shown to
// the user; the previous answerer comes back when it goes.
class ModalAnswererScope {
 public:
  explicit ModalAnswererScope(ModalAnswerer answerer);
  ~ModalAnswererScope();
  ModalAnswererScope(const ModalAnswererScope&) = delete;
  ModalAnswererScope& operator=(const ModalAnswererScope&) = delete;

 private:
  ModalAnswerer previous_;
};

// One entry of a file dialog's filter: the description the dialog lists and
// the patterns of the names it shows ("*.txt"), without surrounding blanks.
struct FilterEntry {
  std::string description;
  std::vector<std::string> patterns;
};
// The entries of filter, "description|pattern;pattern|description|pattern...".
std::vector<FilterEntry> FilterEntries(const std::string& filter);

}  // namespace platform

#endif  // WINDOW_PLATFORM_MODAL_H_
