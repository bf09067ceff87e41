// The shell's built-in facilities.
#include "shell/plugins/core.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <mutex>
#include <set>

#include "shell/plugins/args.hpp"
#include "shell/plugins/path.hpp"

namespace shell::plugins {
namespace {

// {1, 2, 3} becomes "1.2.3".
std::string version_text(const SemVer& v) {
  return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
}

// Resolves with a Result's value, or rejects with its error text.
template <class T>
void answer(Invoke& call, const Result<T>& r) {
  if (r) call.responder.resolve(r.value());
  else call.responder.reject(r.error());
}

// ---------------------------------------------------------------------------

class AppFacility final : public Plugin {
 public:
  std::string_view name() const override { return "app"; }
  // Returning false means the command is unknown and the shell answers "not found"; returning true
  // means this call has already been answered.
  bool handle(AppHandle& app, const std::string& command, Invoke& call, const CallScopes&) override {
    const Context& ctx = app.context();
    if (command == "version") {
      // A non-empty version in the configuration wins; otherwise the package's SemVer is
      // formatted, for example "1.2.3".
      call.responder.resolve(!ctx.config.version.empty() ? ctx.config.version : version_text(ctx.package.version));
    } else if (command == "name") {
      call.responder.resolve(!ctx.config.product_name.empty() ? ctx.config.product_name : ctx.package.name);
    } else if (command == "identifier") {
      call.responder.resolve(ctx.config.identifier);
    } else if (command == "shell_version") {
      call.responder.resolve(kShellVersion);
    } else if (command == "bundle_type") {
      // The program runs as a plain executable; it knows of no installer package around it.
      call.responder.resolve(nullptr);
    } else if (command == "register_listener" || command == "remove_listener") {
      // Application-level listeners (a mobile system's back button): nothing on
      // the desktop ever fires them, so there is nothing to keep.
      call.responder.resolve(nullptr);
    } else {
      // Leaves the call unanswered so the caller can report the command as not found.
      return false;
    }
    return true;
  }
};

// ---------------------------------------------------------------------------

class EventFacility final : public Plugin {
 public:
  std::string_view name() const override { return "event"; }
  bool handle(AppHandle& app, const std::string& command, Invoke& call, const CallScopes&) override {
    // Arguments that are not an object read as an empty object, so every string_arg below yields
    // nullopt.
    const Json& a = args_of(call);
    if (command == "listen") {
      auto event = string_arg(a, "event");
      // An empty event name is rejected just like a missing one.
      if (!event || event->empty()) return reject(call, command, "event");
      // The lock covers the counter and the map together, so two listens never receive the same
      // id.
      std::lock_guard lock(mutex_);
      // Ids start at 1 and only grow: the first listen gets 1, the second gets 2, and ids are not
      // reused after unlisten.
      std::uint64_t id = next_id_++;
      listeners_[id] = Listener{*event, call.caller.window_label};
      call.responder.resolve(id);
    } else if (command == "unlisten") {
      auto event = string_arg(a, "event");
      auto id = uint_arg(a, "eventId");
      // When both arguments are bad, "event" is the one reported.
      if (!event || !id) return reject(call, command, !event ? "event" : "eventId");
      std::lock_guard lock(mutex_);
      auto it = listeners_.find(*id);
      // An entry is erased only when its event matches as well. An unknown id or a different event
      // still resolves null, so a repeated unlisten is harmless.
      if (it != listeners_.end() && it->second.event == *event) listeners_.erase(it);
      call.responder.resolve(nullptr);
    } else if (command == "emit") {
      auto event = string_arg(a, "event");
      if (!event || event->empty()) return reject(call, command, "event");
      const Json* payload = member(a, "payload");
      // A missing or null payload is emitted as null.
      app.emit(*event, payload ? *payload : Json(nullptr));
      call.responder.resolve(nullptr);
    } else if (command == "emit_to") {
      auto event = string_arg(a, "event");
      if (!event || event->empty()) return reject(call, command, "event");
      const Json* payload = member(a, "payload");
      const Json value = payload ? *payload : Json(nullptr);
      // The target is a window label, or {kind, label}; "Any" (or none) is every window.
      std::optional<std::string> label;
      // A string target is a label; an object supplies its "label". An object with neither a label
      // nor kind "Any" is rejected: {"kind":"Window"} is rejected, while {"kind":"Any"} or no
      // target at all broadcasts.
      if (const Json* t = member(a, "target")) {
        if (t->is_string()) label = t->get<std::string>();
        else if (auto l = string_arg(*t, "label")) label = l;
        else if (string_arg(*t, "kind").value_or("Any") != "Any") return reject(call, command, "target");
      }
      // A label spelled "Any" broadcasts as well, rather than being sent to a window of that name.
      if (label && *label != "Any") app.emit_to(*label, *event, value);
      else app.emit(*event, value);
      call.responder.resolve(nullptr);
    } else {
      return false;
    }
    return true;
  }

 private:
  // Returns true because a rejection is itself an answer, and handle passes that value straight
  // back.
  static bool reject(Invoke& call, const std::string& command, const char* arg) {
    call.responder.reject(missing(command, arg));
    return true;
  }
  // The event name and the label of the window that asked to listen.
  struct Listener {
    std::string event;
    std::string window;
  };
  std::mutex mutex_;
  std::uint64_t next_id_ = 1;
  std::map<std::uint64_t, Listener> listeners_;
};

// ---------------------------------------------------------------------------

std::vector<std::string> string_list(const Json& a, const char* key, bool& ok) {
  // Sets ok to false when the key is absent or is not an array, or when any element is not a
  // string; the list is then empty. For example, ["a", 1] yields {} with ok false.
  std::vector<std::string> out;
  const Json* v = member(a, key);
  ok = v && v->is_array();
  if (!ok) return out;
  for (const Json& e : *v) {
    if (!e.is_string()) {
      ok = false;
      return {};
    }
    out.push_back(e.get<std::string>());
  }
  return out;
}

class PathFacility final : public Plugin {
 public:
  std::string_view name() const override { return "path"; }
  bool handle(AppHandle& app, const std::string& command, Invoke& call, const CallScopes&) override {
    const Json& a = args_of(call);
    // These commands all take a single "path" argument, so it is checked once for all of them.
    static const std::set<std::string> one_path{"basename", "dirname", "extname", "is_absolute", "normalize"};
    if (one_path.count(command)) {
      auto p = string_arg(a, "path");
      if (!p) {
        call.responder.reject(missing(command, "path"));
        return true;
      }
      // The optional "ext" is passed through as nullopt when it is absent.
      if (command == "basename") answer(call, path::basename(*p, string_arg(a, "ext")));
      else if (command == "dirname") answer(call, path::dirname(*p));
      else if (command == "extname") answer(call, path::extname(*p));
      else if (command == "is_absolute") call.responder.resolve(path::is_absolute(*p));
      else call.responder.resolve(path::normalize(*p));
    } else if (command == "join" || command == "resolve") {
      bool ok = false;
      auto parts = string_list(a, "paths", ok);
      if (!ok) {
        call.responder.reject(missing(command, "paths"));
        return true;
      }
      // join cannot fail, while resolve returns a Result that may carry an error.
      if (command == "join") call.responder.resolve(path::join(parts));
      else answer(call, path::resolve(parts));
    } else if (command == "resolve_directory") {
      auto dir = string_arg(a, "directory");
      if (!dir) {
        call.responder.reject(missing(command, "directory"));
        return true;
      }
      // The configured identifier is passed along with the directory name.
      auto base = path::base_directory(*dir, app.context().config.identifier);
      if (base) {
        auto sub = string_arg(a, "path");
        // An absent or empty "path" answers the base directory itself; otherwise the path is
        // joined onto it.
        call.responder.resolve(sub && !sub->empty() ? path::join({base.value(), *sub}) : base.value());
      } else {
        call.responder.reject(base.error());
      }
    } else {
      return false;
    }
    return true;
  }
};

// ---------------------------------------------------------------------------

// The window of the call: the `label` argument, else the calling window.
std::optional<std::string> target_window(AppHandle& app, const Invoke& call) {
  // The window's existence is checked against the current list of labels, so a closed or misspelt
  // label gives nullopt.
  std::string label = string_arg(args_of(call), "label").value_or(call.caller.window_label);
  auto labels = app.window_labels();
  if (std::find(labels.begin(), labels.end(), label) == labels.end()) return std::nullopt;
  return label;
}

class WindowFacility final : public Plugin {
 public:
  std::string_view name() const override { return "window"; }
  bool handle(AppHandle& app, const std::string& command, Invoke& call, const CallScopes&) override {
    static const std::set<std::string> queries{
        "available_monitors", "current_monitor", "cursor_position", "inner_position", "inner_size",
        "internal_toggle_maximize", "is_always_on_top", "is_closable", "is_decorated", "is_enabled",
        "is_focused", "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable", "is_minimized",
        "is_resizable", "is_visible", "monitor_from_point", "outer_position", "outer_size", "primary_monitor",
        "scale_factor", "theme", "title"};
    // This command needs no target window, so it is handled before any label lookup.
    if (command == "get_all_windows") {
      call.responder.resolve(app.window_labels());
      return true;
    }
    // Commands outside the list fall through as unknown.
    if (!queries.count(command)) return false;
    auto label = target_window(app, call);
    if (!label) {
      call.responder.reject("window not found");
      return true;
    }
    Json answer = app.window_query(*label, command);
    // An open window takes input unless the desktop says otherwise.
    if (answer.is_null() && command == "is_enabled") answer = true;
    call.responder.resolve(std::move(answer));
    return true;
  }
};

class WebviewFacility final : public Plugin {
 public:
  std::string_view name() const override { return "webview"; }
  bool handle(AppHandle& app, const std::string& command, Invoke& call, const CallScopes&) override {
    if (command == "get_all_webviews") {
      // Each window holds one web view, labelled like its window.
      Json all = Json::array();
      // Each entry carries the same label twice, once as the web view and once as its window.
      for (const auto& l : app.window_labels()) all.push_back(Json{{"label", l}, {"windowLabel", l}});
      call.responder.resolve(all);
      return true;
    }
    if (command != "webview_position" && command != "webview_size" && command != "internal_toggle_devtools")
      return false;
    auto label = target_window(app, call);
    if (!label) {
      call.responder.reject("webview not found");
    } else if (command == "webview_position") {
      // The web view fills its window's content area.
      call.responder.resolve(Json{{"x", 0}, {"y", 0}});
    } else if (command == "webview_size") {
      // The size comes from the window's inner size, which matches because the web view fills the
      // content area.
      call.responder.resolve(app.window_query(*label, "inner_size"));
    } else {
      // The devtools toggle is handed to the window under the same query name.
      call.responder.resolve(app.window_query(*label, "internal_toggle_devtools"));
    }
    return true;
  }
};

// ---------------------------------------------------------------------------

// Menus, tray icons, native images and the resource table: the capability
// grants their commands, but this program has none of these things.
class Unsupported final : public Plugin {
 public:
  // name_ is a string_view and refers to the text it is given, so that text has to outlive the
  // facility; the string literals passed in make_core do.
  Unsupported(std::string_view name, std::string what, std::set<std::string> commands)
      : name_(name), what_(std::move(what)), commands_(std::move(commands)) {}
  std::string_view name() const override { return name_; }
  bool handle(AppHandle&, const std::string& command, Invoke& call, const CallScopes&) override {
    // Commands outside the list return false and get "not found"; only listed commands get the
    // "not supported" rejection.
    if (!commands_.count(command)) return false;
    call.responder.reject("Command plugin:" + std::string(name_) + "|" + command + " is not supported: this program has no " +
                          what_);
    return true;
  }

 private:
  std::string_view name_;
  std::string what_;
  std::set<std::string> commands_;
};

// Registration order matters, because core_facility returns the first facility whose name matches.
std::vector<std::unique_ptr<Plugin>> make_core() {
  std::vector<std::unique_ptr<Plugin>> v;
  v.push_back(std::make_unique<AppFacility>());
  v.push_back(std::make_unique<EventFacility>());
  v.push_back(std::make_unique<PathFacility>());
  v.push_back(std::make_unique<WindowFacility>());
  v.push_back(std::make_unique<WebviewFacility>());
  v.push_back(std::make_unique<Unsupported>(
      "menu", "menus",
      std::set<std::string>{"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new",
                            "popup", "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
                            "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
                            "set_checked", "set_enabled", "set_icon", "set_text", "text"}));
  v.push_back(std::make_unique<Unsupported>(
      "tray", "tray icon",
      std::set<std::string>{"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
                            "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
                            "set_visible"}));
  v.push_back(std::make_unique<Unsupported>("image", "native images",
                                            std::set<std::string>{"from_bytes", "from_path", "new", "rgba", "size"}));
  v.push_back(std::make_unique<Unsupported>("resources", "native resources", std::set<std::string>{"close"}));
  return v;
}

}  // namespace

Plugin* core_facility(std::string_view name) {
  // The list is built on the first call and kept for the rest of the process, so the pointers
  // returned stay valid.
  static const std::vector<std::unique_ptr<Plugin>> core = make_core();
  for (const auto& p : core)
    if (p->name() == name) return p.get();
  // Names outside the core list, such as "dialog", give nullptr.
  return nullptr;
}

}  // namespace shell::plugins
