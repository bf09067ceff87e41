#pragma once
// The shell's builder and application. Assembly order is the caller's:
//   Builder::with_defaults().plugin(...)...manage(state).setup(hook).invoke_handler(h)
//   auto app = builder.build(context);  app->run();
#include <any>
#include <functional>
#include <memory>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <variant>
#include <vector>

#include "shell/context.hpp"
#include "shell/desktop.hpp"
#include "shell/ipc.hpp"
#include "shell/plugin.hpp"

namespace shell {

class AppCore;  // the running application; defined in app.cpp

// A cheap, copyable handle to the running application. Valid for the life of the process.
class AppHandle {
 public:
  AppHandle() = default;
  explicit AppHandle(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}

  // Sends an event with a JSON payload to every page listening for it
  // (`window.__SHELL__.listen(name, handler)`). Callable from any thread.
  void emit(const std::string& event, const Json& payload) const;
  // Sends an event to the page of one window only.
  void emit_to(const std::string& window_label, const std::string& event, const Json& payload) const;

  // Managed state registered with Builder::manage, or nullptr.
  template <class T>
  std::shared_ptr<T> state() const {
    auto any = state_any(std::type_index(typeid(T)));
    return any ? std::static_pointer_cast<T>(any) : nullptr;
  }

  const Context& context() const;
  Desktop& desktop() const;
  // Labels of the open windows.
  std::vector<std::string> window_labels() const;
  // Queries answered for the page's window facility (title, sizes, scale, ...).
  Json window_query(const std::string& label, const std::string& query) const;

  explicit operator bool() const { return static_cast<bool>(core_); }
  AppCore* core() const { return core_.get(); }

 private:
  std::shared_ptr<void> state_any(std::type_index type) const;
  std::shared_ptr<AppCore> core_;
};

using SetupHook = std::function<void(AppHandle&)>;

class App {
 public:
  explicit App(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}
  // Creates the windows of the configuration and runs the event loop on the
  // calling (main) thread until the last window closes.
  void run();
  AppHandle handle() const { return AppHandle(core_); }

 private:
  std::shared_ptr<AppCore> core_;
};

class Builder {
 public:
  static Builder with_defaults();

  Builder& plugin(std::unique_ptr<Plugin> plugin);
  template <class T>
  Builder& manage(std::shared_ptr<T> value) {
    state_[std::type_index(typeid(T))] = std::static_pointer_cast<void>(std::move(value));
    return *this;
  }
  Builder& setup(SetupHook hook);
  Builder& invoke_handler(CommandHandler handler);

  // The application, or the error that kept it from being built.
  std::variant<App, std::string> build(Context context);

  // Read by the application when it is built.
  std::vector<std::unique_ptr<Plugin>>& plugins() { return plugins_; }
  std::unordered_map<std::type_index, std::shared_ptr<void>>& managed() { return state_; }
  SetupHook& setup_hook() { return setup_; }
  CommandHandler& handler() { return handler_; }

 private:
  std::vector<std::unique_ptr<Plugin>> plugins_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> state_;
  SetupHook setup_;
  CommandHandler handler_;
};

}  // namespace shell
