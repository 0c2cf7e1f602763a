/*
 * Sends each modal request to the answerer if one is set, otherwise to the platform's on-screen
 * callback, and splits dialog filters into entries. The ShowModal overloads and ModalAnswererScope
 * share one static answerer, so nested scopes must end in the reverse order of their making.
 */
#include "window/platform/modal.h"

#include <utility>

namespace platform {
namespace {

// Unset: requests are shown on the screen.
ModalAnswerer& currentAnswerer() {
  static ModalAnswerer answerer;
  return answerer;
}

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string::size_type start = 0;
  for (;;) {
    const auto end = text.find(separator, start);
    // For the last part end is npos, and substr cuts the huge count down to the rest of text.
    // "a||b" gives "a", "" and "b"; an empty text gives one empty part.
    parts.push_back(text.substr(start, end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

std::string trimmed(const std::string& text) {
  constexpr const char* kBlanks = " \t\r\n\f\v";
  const auto first = text.find_first_not_of(kBlanks);
  if (first == std::string::npos) return {};
  // In " *.txt " the first non-blank is at 1 and the last at 5, so 5 characters are kept.
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

}  // namespace

Button ShowModal(const MessageBoxRequest& request, const std::function<Button()>& showOnScreen) {
  if (const ModalAnswerer& answerer = currentAnswerer()) return answerer(request).pressed;
  return showOnScreen();
}

std::optional<std::filesystem::path> ShowModal(
    const FileDialogRequest& request,
    const std::function<std::optional<std::filesystem::path>()>& showOnScreen) {
  if (const ModalAnswerer& answerer = currentAnswerer()) return answerer(request).file;
  return showOnScreen();
}

ModalAnswererScope::ModalAnswererScope(ModalAnswerer answerer)
    : previous_(std::exchange(currentAnswerer(), std::move(answerer))) {}

ModalAnswererScope::~ModalAnswererScope() { currentAnswerer() = std::move(previous_); }

std::vector<FilterEntry> FilterEntries(const std::string& filter) {
  const std::vector<std::string> parts = split(filter, '|');
  std::vector<FilterEntry> entries;
  // A last description with no pattern part after it is dropped: "A|*.a|B" gives three parts but
  // one entry.
  for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
    FilterEntry entry{parts[i], {}};
    for (const std::string& pattern : split(parts[i + 1], ';')) {
      if (!pattern.empty()) entry.patterns.push_back(trimmed(pattern));
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace platform
