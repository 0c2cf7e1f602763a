// The windowing systems Qt starts on, looked for as its plugins do: an X
// server through libxcb (the library Qt's xcb plugin connects with, loaded
// here only to ask), a Wayland compositor by its socket.
#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "window/platform/qt/display.h"

namespace platform::qt {
namespace {

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// The names Qt tries, in order: its environment's list ("wayland;xcb", each
// with options after a colon), or failing that the session's kind.
std::vector<std::string> PlatformsQtTries() {
  std::string list = Environment("QT_QPA_PLATFORM");
  if (list.empty()) list = Environment("XDG_SESSION_TYPE") == "wayland" ? "wayland;xcb" : "xcb";
  std::vector<std::string> names;
  for (std::string_view rest = list; !rest.empty();) {
    const std::string_view entry = rest.substr(0, rest.find(';'));
    rest.remove_prefix(std::min(rest.size(), entry.size() + 1));
    if (!entry.empty()) names.emplace_back(entry.substr(0, entry.find(':')));
  }
  return names;
}

}  // namespace

// The library and the three calls of it Qt's plugin opens a display with (an
// xcb_connection_t is opaque to its users), and a connection made with them
// as Qt will make its own (DISPLAY, its authorisation), held until the end.
class XcbConnection {
 public:
  XcbConnection() : library_(dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL)) {
    if (loaded()) connection_ = connect_(nullptr, nullptr);
  }
  ~XcbConnection() {
    // Also a connection that failed, which libxcb made.
    if (connection_ != nullptr) disconnect_(connection_);
    if (library_ != nullptr) dlclose(library_);
  }
  XcbConnection(const XcbConnection&) = delete;
  XcbConnection& operator=(const XcbConnection&) = delete;

  // Where the library is missing, so is Qt's xcb plugin: Qt says so itself.
  bool loaded() const {
    return connect_ != nullptr && hasError_ != nullptr && disconnect_ != nullptr;
  }
  bool connected() const { return connection_ != nullptr && hasError_(connection_) == 0; }

 private:
  template <class Function>
  Function find(const char* name) const {
    return library_ != nullptr ? reinterpret_cast<Function>(dlsym(library_, name)) : nullptr;
  }

  void* library_;
  using Connect = void* (*)(const char*, int*);
  using HasError = int (*)(void*);
  using Disconnect = void (*)(void*);
  Connect connect_ = find<Connect>("xcb_connect");
  HasError hasError_ = find<HasError>("xcb_connection_has_error");
  Disconnect disconnect_ = find<Disconnect>("xcb_disconnect");
  void* connection_ = nullptr;
};

namespace {

// Empty when an X server is there to connect to; the connection made to ask
// is left in held.
std::string WhyNoX11(std::unique_ptr<XcbConnection>& held) {
  const std::string display = Environment("DISPLAY");
  if (display.empty()) return "no display: DISPLAY is not set";
  held = std::make_unique<XcbConnection>();
  if (!held->loaded() || held->connected()) return {};
  return "cannot open the display '" + display + "'";
}

// Empty when a compositor's socket is there; whether it answers is the
// plugin's to find.
std::string WhyNoWayland() {
  std::string socket = Environment("WAYLAND_DISPLAY");
  const std::string name = socket.empty() ? "wayland-0" : socket;
  if (!name.starts_with('/')) {
    const std::string runtime = Environment("XDG_RUNTIME_DIR");
    if (runtime.empty()) return "no Wayland display: XDG_RUNTIME_DIR is not set";
    socket = runtime + '/' + name;
  } else {
    socket = name;
  }
  struct stat facts {};
  if (::stat(socket.c_str(), &facts) == 0 && S_ISSOCK(facts.st_mode)) return {};
  return "cannot open the Wayland display '" + name + "'";
}

}  // namespace

WindowSystemProbe::WindowSystemProbe() {
  for (const std::string& name : PlatformsQtTries()) {
    std::string reason;
    if (name == "xcb") {
      reason = WhyNoX11(x11_);
    } else if (name.starts_with("wayland")) {
      reason = WhyNoWayland();
    }
    if (reason.empty()) {
      whyNoneOpens_.clear();
      return;
    }
    if (whyNoneOpens_.empty()) whyNoneOpens_ = std::move(reason);
  }
}

WindowSystemProbe::~WindowSystemProbe() = default;

}  // namespace platform::qt
