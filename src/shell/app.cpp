// The shell's application: builder, running core and handle. Platform-neutral;
// windows, web views and the event loop come from shell::platform.
#include "shell/app.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "shell/main_thread.hpp"
#include "shell/platform/platform.hpp"
#include "shell/router.hpp"
#include "shell/webview_protocol.hpp"

namespace shell {

namespace platform {
namespace {
// Atomic so that one thread may set the factory while Builder::build reads it on another. It stays
// null until set_factory runs, and build refuses while it is null.
std::atomic<Factory> chosen_factory{nullptr};
}  // namespace
void set_factory(Factory f) { chosen_factory.store(f); }
Factory factory() { return chosen_factory.load(); }
}  // namespace platform

namespace {

// A failure while the application runs ends the process at once: the message
// goes to standard error and nothing is unwound or cleaned up.
[[noreturn]] void fatal_run_error(const std::string& error) {
  std::fprintf(stderr, "error while running application: %s\n", error.c_str());
  // Flushed before abort because abort need not flush open streams.
  std::fflush(stderr);
  std::abort();
}

// Turns a captured exception into text: what() for std::exception, "unknown error" for anything
// else.
std::string exception_text(std::exception_ptr e) {
  try {
    std::rethrow_exception(std::move(e));
  } catch (const std::exception& ex) {
    return ex.what();
  } catch (...) {
    return "unknown error";
  }
}

// What a handle without an application answers: every dialog is cancelled,
// nothing opens.
class NoDesktop final : public Desktop {
 public:
  void message_dialog(const MessageDialogSpec&, std::function<void(bool)> done) override {
    // The callback still runs, once and at once, so a caller waiting on it is never left hanging.
    if (done) done(false);
  }
  void file_dialog(const FileDialogSpec&, std::function<void(std::optional<std::vector<std::string>>)> done) override {
    if (done) done(std::nullopt);
  }
  std::optional<std::string> open_uri(const std::string&) override { return std::string("no desktop is available"); }
  std::optional<std::string> reveal_item(const std::string&) override { return std::string("no desktop is available"); }
};

NoDesktop& no_desktop() {
  static NoDesktop desktop;
  return desktop;
}

}  // namespace

// Made only through make_shared in Builder::build, which shared_from_this in handle() and route()
// requires. Handles and callbacks share ownership of it.
class AppCore : public std::enable_shared_from_this<AppCore> {
 public:
  Context context;
  std::vector<std::unique_ptr<Plugin>> plugins;
  // Keyed by the type given to Builder::manage. A second manage of the same type replaced the
  // first.
  std::unordered_map<std::type_index, std::shared_ptr<void>> managed;
  SetupHook setup_hook;
  CommandHandler handler;
  std::unique_ptr<platform::Platform> platform;

  // Open windows in creation order; touched on the main thread only.
  std::vector<platform::Window*> windows;
  // Their labels, readable from any thread.
  mutable std::mutex labels_mutex;
  std::vector<std::string> labels;
  std::atomic<bool> running{false};
  std::thread::id main_thread;

  AppHandle handle() { return AppHandle(shared_from_this()); }

  platform::Window* find_window(const std::string& label) const {
    for (auto* w : windows)
      if (w->label() == label) return w;
    return nullptr;
  }

  // One call from a page, on the main thread. Nothing escapes: every failure
  // becomes the call's answer.
  void route(Invoke call) {
    // Copied so the refusal and not-found texts below still have the name after the call has been
    // handed to the router or handler.
    const std::string command = call.command;
    call.app = shared_from_this();
    try {
      // "plugin:" commands go to the plugin router from remote pages too. The local-only rule
      // below covers just the program's own commands.
      if (command.rfind("plugin:", 0) == 0) {
        AppHandle app = handle();
        route_plugin_call(app, plugins, call);
        return;
      }
      // The program's own commands serve the program's own page only: a remote
      // page shown in the window must not read or write the user's AWS files.
      if (!call.caller.local) {
        call.responder.reject("Command " + command + " not allowed by ACL");
        return;
      }
      // A missing handler, or one returning false, means the command is unknown, and the call gets
      // the not-found text.
      if (!handler || !handler(call)) call.responder.reject(protocol::not_found_text(command));
    } catch (...) {
      call.responder.reject(exception_text(std::current_exception()));
    }
  }

  // Reached through on_window_closed. Closing the last window stops the platform loop, which lets
  // run() reach _Exit.
  void window_closed(const std::string& label) {
    std::erase_if(windows, [&](platform::Window* w) { return w->label() == label; });
    {
      // The label list is guarded because window_labels reads it from other threads.
      std::lock_guard lock(labels_mutex);
      std::erase(labels, label);
    }
    if (windows.empty()) platform->quit();
  }

  void run() {
    // A second run from any thread aborts the process.
    if (running.exchange(true)) fatal_run_error("the application is already running");
    main_thread = std::this_thread::get_id();

    // The bridge comes first, then plugin init scripts in registration order. Empty scripts are
    // skipped. Every window gets the same list.
    std::vector<std::string> scripts{protocol::bridge_script()};
    for (const auto& plugin : plugins) {
      auto script = plugin->init_script();
      if (!script.empty()) scripts.push_back(std::move(script));
    }

    for (const auto& config : context.config.windows) {
      platform::WindowOptions options;
      options.label = config.label;
      options.title = config.title;
      options.url = protocol::window_url(config.url);
      options.width = config.width;
      options.height = config.height;
      options.resizable = config.resizable;
      options.init_scripts = scripts;
      auto created = platform->create_window(options);
      // Any creation failure aborts the process, leaving windows already created as they are.
      if (auto* error = std::get_if<std::string>(&created)) fatal_run_error(*error);
      windows.push_back(std::get<platform::Window*>(created));
      std::lock_guard lock(labels_mutex);
      labels.push_back(config.label);
    }

    AppHandle app = handle();
    try {
      // Windows and labels exist before setup. Plugins run in registration order before the
      // program's hook, and an exception from any of them aborts.
      for (const auto& plugin : plugins) plugin->setup(app);
      if (setup_hook) setup_hook(app);
    } catch (...) {
      fatal_run_error(exception_text(std::current_exception()));
    }

    // Windows become visible only after setup has finished.
    for (auto* w : windows) w->show();
    platform->run();

    // The last window has closed: the process ends here. Nothing is saved and
    // no exit handler runs; tasks still running on the runtime end with it.
    std::fflush(nullptr);
    // _Exit skips exit handlers and static destructors. That is why fflush(nullptr) first flushes
    // every output stream.
    std::_Exit(0);
  }
};

// ---------------------------------------------------------------------------
// AppHandle

void AppHandle::emit(const std::string& event, const Json& payload) const {
  // An empty handle drops the event. The script is built on the calling thread, while the window
  // list is read only on the main thread, as dispatch_main requires.
  if (!core_) return;
  auto script = protocol::event_script(event, payload);
  dispatch_main([core = core_, script = std::move(script)] {
    for (auto* w : core->windows) w->evaluate_script(script);
  });
}

void AppHandle::emit_to(const std::string& window_label, const std::string& event, const Json& payload) const {
  if (!core_) return;
  auto script = protocol::event_script(event, payload);
  // If the window has closed by the time the task runs, the event is dropped.
  dispatch_main([core = core_, window_label, script = std::move(script)] {
    if (auto* w = core->find_window(window_label)) w->evaluate_script(script);
  });
}

std::shared_ptr<void> AppHandle::state_any(std::type_index type) const {
  if (!core_) return nullptr;
  auto it = core_->managed.find(type);
  return it == core_->managed.end() ? nullptr : it->second;
}

const Context& AppHandle::context() const {
  // Empty handles share one default-built Context.
  static const Context empty;
  return core_ ? core_->context : empty;
}

Desktop& AppHandle::desktop() const {
  if (!core_ || !core_->platform) return no_desktop();
  return core_->platform->desktop();
}

std::vector<std::string> AppHandle::window_labels() const {
  if (!core_) return {};
  std::lock_guard lock(core_->labels_mutex);
  // Returns a copy taken under the lock, so the caller never reads the live list.
  return core_->labels;
}

Json AppHandle::window_query(const std::string& label, const std::string& query) const {
  // Gives null for an empty handle or before run has started, since main_thread is set only in
  // run.
  if (!core_ || !core_->running.load()) return nullptr;
  auto ask = [core = core_, label, query]() -> Json {
    auto* w = core->find_window(label);
    return w ? w->query(query) : Json(nullptr);
  };
  // On the main thread the query runs directly. Dispatching and waiting there would block on a
  // task only that thread can run.
  if (std::this_thread::get_id() == core_->main_thread) return ask();
  // From another thread: ask on the main thread and wait for the answer. A
  // main loop that has stopped answers nothing; the wait is bounded.
  auto promise = std::make_shared<std::promise<Json>>();
  auto answer = promise->get_future();
  dispatch_main([promise, ask] { promise->set_value(ask()); });
  // After 5 seconds the answer is null, the same as for an unknown window.
  if (answer.wait_for(std::chrono::seconds(5)) != std::future_status::ready) return nullptr;
  return answer.get();
}

// ---------------------------------------------------------------------------
// App

void App::run() { core_->run(); }

// ---------------------------------------------------------------------------
// Builder

Builder Builder::with_defaults() { return Builder(); }

Builder& Builder::plugin(std::unique_ptr<Plugin> plugin) {
  // A null plugin is ignored without error.
  if (plugin) plugins_.push_back(std::move(plugin));
  return *this;
}

Builder& Builder::setup(SetupHook hook) {
  // Only one hook is kept; a later call replaces it.
  setup_ = std::move(hook);
  return *this;
}

Builder& Builder::invoke_handler(CommandHandler handler) {
  handler_ = std::move(handler);
  return *this;
}

// Checks run in order and the first failure is returned. Two windows labelled "main" give "window
// main is configured twice". Plugin names may not contain '|', which ends the facility in
// "plugin:<facility>|<command>" keys.
std::variant<App, std::string> Builder::build(Context context) {
  if (!context.assets) return std::string("the application context has no web assets");
  if (context.config.windows.empty()) return std::string("the configuration has no window");
  std::set<std::string> window_labels;
  for (const auto& w : context.config.windows) {
    if (w.label.empty()) return std::string("a window of the configuration has no label");
    if (!window_labels.insert(w.label).second) return "window " + w.label + " is configured twice";
    if (w.width <= 0 || w.height <= 0) return "window " + w.label + " has no size";
  }
  std::set<std::string> plugin_names;
  for (const auto& p : plugins_) {
    std::string name(p->name());
    if (name.empty() || name.find('|') != std::string::npos) return "plugin name \"" + name + "\" is not valid";
    if (!plugin_names.insert(name).second) return "plugin " + name + " is registered twice";
  }
  auto make_platform = platform::factory();
  if (!make_platform) return std::string("no desktop platform is available");

  // From here, plugins and state have moved into the core. A later failure destroys them with it,
  // leaving the builder empty.
  auto core = std::make_shared<AppCore>();
  core->context = std::move(context);
  core->plugins = std::move(plugins_);
  core->managed = std::move(state_);
  core->setup_hook = std::move(setup_);
  core->handler = std::move(handler_);
  core->platform = make_platform();
  if (!core->platform) return std::string("the desktop platform could not be created");

  platform::StartOptions options;
  // The app name falls back to a fixed name, and the identifier falls back to the app name.
  options.app_name = core->context.package.package_name.empty() ? std::string("pellmoran-aws")
                                                                 : core->context.package.package_name;
  options.app_version = core->context.config.version;
  options.identifier = core->context.config.identifier.empty() ? options.app_name : core->context.config.identifier;
  options.assets = core->context.assets;
  options.content_security_policy = core->context.config.content_security_policy;
  options.default_icon = core->context.default_icon;
  const char* automation = std::getenv("PELLMORAN_AUTOMATION");
  // Automation is on only when the variable is exactly "1".
  options.automation = automation && std::string(automation) == "1";
  // The callbacks hold weak pointers, so the platform the core owns does not keep the core alive.
  // Calls arriving after the core is gone are dropped.
  std::weak_ptr<AppCore> weak = core;
  options.on_invoke = [weak](Invoke call) {
    if (auto c = weak.lock()) c->route(std::move(call));
  };
  options.on_window_closed = [weak](const std::string& label) {
    if (auto c = weak.lock()) c->window_closed(label);
  };
  // A start error is returned as the build error, and the core is destroyed with it.
  if (auto error = core->platform->start(std::move(options))) return *error;
  return App(std::move(core));
}

}  // namespace shell
