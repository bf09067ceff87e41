// The program's start-up: assemble the shell, build the application context on
// its own thread, build the application and hand control to it.
#include "lib/run_app.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <variant>

#include "config/app_context.hpp"
#include "lib/command_dispatcher.hpp"
#include "shell/platform/platform.hpp"
#include "shell/plugins/plugins.hpp"
#include "state/shared_config.hpp"

namespace app {
namespace {

// This program's desktop: GTK 3 with WebKitGTK. Chosen before main() runs, so
// that the builder's defaults find it.
[[maybe_unused]] const bool desktop_chosen =
    (shell::platform::set_factory(shell::platform::gtk::create), true);

constexpr std::size_t kStartupStackSize = 8 * 1024 * 1024;  // 8 MiB
constexpr const char* kStartupThreadName = "create-context";  // at most 15 characters

// A start-up failure ends the process at once: the message goes to standard
// error, nothing is unwound and no clean-up runs.
[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::abort();
}

std::string os_error_text(int code) {
  return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")";
}

struct StartupJob {
  std::shared_ptr<const shell::AssetProvider> assets;
  std::optional<shell::Context> context;
};

void* startup_thread_main(void* arg) {
  pthread_setname_np(pthread_self(), kStartupThreadName);
  auto* job = static_cast<StartupJob*>(arg);
  try {
    job->context.emplace(config::context_thread_main(std::move(job->assets)));
  } catch (const std::exception& e) {
    fatal(std::string("the generated context failed during creation: ") + e.what());
  } catch (...) {
    fatal("the generated context failed during creation");
  }
  return nullptr;
}

// Runs the context creation on a thread with an 8 MiB stack and waits for it.
shell::Context build_context_on_startup_thread(std::shared_ptr<const shell::AssetProvider> assets) {
  pthread_attr_t attr;
  int rc = pthread_attr_init(&attr);
  if (rc == 0) rc = pthread_attr_setstacksize(&attr, kStartupStackSize);
  if (rc != 0) fatal("unable to create thread with 8MiB stack: " + os_error_text(rc));
  StartupJob job{std::move(assets), std::nullopt};
  pthread_t thread;
  rc = pthread_create(&thread, &attr, startup_thread_main, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) fatal("unable to create thread with 8MiB stack: " + os_error_text(rc));
  pthread_join(thread, nullptr);
  return std::move(*job.context);
}

std::optional<shell::AppHandle>& handle_cell() {
  static std::optional<shell::AppHandle> cell;
  return cell;
}

std::once_flag handle_stored;

}  // namespace

void store_app_handle(shell::AppHandle& app) {
  std::call_once(handle_stored, [&] { handle_cell().emplace(app); });
}

const std::optional<shell::AppHandle>& app_handle() { return handle_cell(); }

void run_app() {
  // 1. The shell's builder with its defaults.
  auto builder = shell::Builder::with_defaults();
  // 2. The five plug-ins, in this order.
  builder.plugin(shell::plugins::make_opener())
      .plugin(shell::plugins::make_http())
      .plugin(shell::plugins::make_dialog())
      .plugin(shell::plugins::make_fs())
      .plugin(shell::plugins::make_scoped_storage())
      // 3. The backend's session state, empty.
      .manage(std::make_shared<state::SharedConfig>())
      // 4. The setup hook.
      .setup(store_app_handle)
      // 5. The command table.
      .invoke_handler(command_dispatcher);

  // 6. The application context, built on the start-up thread; joined at once.
  shell::Context context = build_context_on_startup_thread(config::embedded_assets());

  // 7. The application.
  auto built = builder.build(std::move(context));
  if (auto* error = std::get_if<std::string>(&built)) fatal("error while running application: " + *error);

  // 8. Run it: the main window, the page, the setup hook, the event loop. The
  // process ends when the window closes.
  std::get<shell::App>(built).run();
}

}  // namespace app
