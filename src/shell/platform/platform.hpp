#pragma once
// The narrow seam between the shell and the desktop it runs on. The shell's
// application (app.cpp) speaks only to these types; each platform implements
// them in a folder of its own (platform/gtk/ for GTK 3 + WebKitGTK 4.1).
//
// Every call here is made on the main thread, and every callback the platform
// makes arrives on the main thread.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "shell/assets.hpp"
#include "shell/context.hpp"
#include "shell/desktop.hpp"
#include "shell/ipc.hpp"
#include "shell/json.hpp"
#include "shell/webview_protocol.hpp"

namespace shell::platform {

// What the platform needs to know before it creates any window.
struct StartOptions {
  std::string app_name;     // the name automation sessions report ("pellmoran-aws")
  std::string app_version;  // "0.8.1"
  std::string identifier;   // names the folders of the web view's persistent data
  std::shared_ptr<const AssetProvider> assets;  // served on the program's scheme
  std::string content_security_policy;          // AppConfig's; empty: none
  Icon default_icon;        // every window's icon; width 0 for none
  bool automation = false;  // let WebKitWebDriver-style automation drive the web view

  // A call of the page bridge; the platform has filled command, body, caller
  // and a responder that finishes the request when answered (from any thread).
  std::function<void(Invoke)> on_invoke;
  // A window has closed; its Window object is destroyed right after this call.
  std::function<void(const std::string& label)> on_window_closed;
};

struct WindowOptions {
  std::string label;
  std::string title;
  std::string url;        // absolute, e.g. "pellmoran://localhost/"
  int width = 800;        // logical pixels of the content area
  int height = 600;
  bool resizable = true;
  // Put into the page before any page script, in this order (the bridge first).
  std::vector<std::string> init_scripts;
};

class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;
  virtual void show() = 0;
  // Runs a script in the window's current page; the result is ignored.
  virtual void evaluate_script(const std::string& script) = 0;
  // One fact about the window as JSON (see AppHandle::window_query), or null
  // for an unknown query.
  virtual Json query(const std::string& what) const = 0;
};

class Platform {
 public:
  virtual ~Platform() = default;
  // Connects to the desktop and installs the main-thread dispatcher; an error
  // text when that is impossible (for example, no display).
  virtual std::optional<std::string> start(StartOptions options) = 0;
  // Creates and loads one window; it is shown by Window::show. The platform
  // owns the window until it closes.
  virtual std::variant<Window*, std::string> create_window(const WindowOptions& options) = 0;
  // Runs the event loop until quit().
  virtual void run() = 0;
  virtual void quit() = 0;
  virtual Desktop& desktop() = 0;
};

using Factory = std::unique_ptr<Platform> (*)();

// The program chooses its platform once, before it builds the application.
void set_factory(Factory factory);
Factory factory();

}  // namespace shell::platform

namespace shell::platform::gtk {
// GTK 3 + WebKitGTK 4.1.
std::unique_ptr<Platform> create();
}  // namespace shell::platform::gtk
