// The GTK platform: start-up (GTK, the main-thread dispatcher, the default
// icon, the web context with its data folders, automation) and the event loop.
#include "shell/platform/gtk/gtk_platform.hpp"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <string_view>
#include <utility>

#include "shell/download_names.hpp"
#include "shell/rendering.hpp"
#include "shell/main_thread.hpp"

namespace shell::platform::gtk {

std::unique_ptr<Platform> create() { return std::make_unique<GtkPlatform>(); }

namespace {

using Task = std::function<void()>;

gboolean run_task(gpointer data) {
  try {
    (*static_cast<Task*>(data))();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "main-thread task failed: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "main-thread task failed\n");
  }
  return G_SOURCE_REMOVE;
}

void free_task(gpointer data) { delete static_cast<Task*>(data); }

// Work from any thread runs on the GLib main loop, in the order it was handed
// over; from the main thread too, it runs later, never inside the caller.
void dispatch_to_main_loop(Task task) {
  g_idle_add_full(G_PRIORITY_DEFAULT, run_task, new Task(std::move(task)), free_task);
}

void free_pixels(guchar* pixels, gpointer) { g_free(pixels); }

void set_default_icon(const Icon& icon) {
  if (icon.width == 0 || icon.height == 0 || !icon.rgba) return;
  const std::size_t needed = std::size_t(icon.width) * icon.height * 4;
  if (icon.size < needed) return;
  auto* pixels = static_cast<guchar*>(g_memdup2(icon.rgba, needed));
  GObjectPtr<GdkPixbuf> pixbuf = GObjectPtr<GdkPixbuf>::adopt(
      gdk_pixbuf_new_from_data(pixels, GDK_COLORSPACE_RGB, TRUE, 8, int(icon.width), int(icon.height),
                               int(icon.width * 4), free_pixels, nullptr));
  gtk_window_set_default_icon(pixbuf.get());
}

struct Version {
  guint64 major = 0, minor = 0, micro = 0;
};

Version parse_version(const std::string& text) {
  Version v;
  guint64* parts[] = {&v.major, &v.minor, &v.micro};
  std::size_t pos = 0;
  for (auto* part : parts) {
    if (pos >= text.size()) break;
    *part = g_ascii_strtoull(text.c_str() + pos, nullptr, 10);
    auto dot = text.find('.', pos);
    if (dot == std::string::npos) break;
    pos = dot + 1;
  }
  return v;
}

// The folder of the web view's own downloads: the user's download folder, else HOME.
std::filesystem::path download_folder() {
  std::error_code ec;
  const char* special = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (special && std::filesystem::is_directory(special, ec)) return special;
  return g_get_home_dir();
}

// WebKit writes a download as NAME.wkdownload until it is whole: the name
// leaves room for that.
constexpr std::size_t kLongestName = shell::kMaxFileNameBytes - std::string_view(".wkdownload").size();

// A download of the page lands under a free name: the web view's own default
// would fail on an existing file and remove it.
gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  auto path = shell::free_download_path(
      download_folder(), shell::safe_download_name(suggested ? suggested : "", kLongestName),
      [](const std::filesystem::path& p) {
        std::error_code ec;
        return std::filesystem::symlink_status(p, ec).type() != std::filesystem::file_type::not_found;
      },
      kLongestName);
  GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
  if (!uri) {
    webkit_download_cancel(download);
    return TRUE;
  }
  webkit_download_set_allow_overwrite(download, FALSE);
  webkit_download_set_destination(download, uri.get());
  return TRUE;
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
}

}  // namespace

GtkPlatform::GtkPlatform() : desktop_(*this) {}

GtkPlatform::~GtkPlatform() = default;

std::optional<std::string> GtkPlatform::start(StartOptions options) {
  if (started_) return std::string("the desktop platform is already started");
  if (!options.assets) return std::string("no assets to serve");
  g_set_prgname(options.app_name.c_str());
  // The program takes no command-line arguments: GTK sees none.
  if (!gtk_init_check(nullptr, nullptr)) return std::string("failed to initialise GTK: cannot open the display");
  options_ = std::move(options);
  started_ = true;
  const char* software = g_getenv("LIBGL_ALWAYS_SOFTWARE");
  hardware_rendering_ = hardware_rendering_available("/dev/dri", software ? std::optional<std::string>(software) : std::nullopt);
  set_main_dispatcher(dispatch_to_main_loop);
  set_default_icon(options_.default_icon);

  // Persistent storage of the page (local storage, IndexedDB) under the
  // program's identifier.
  GCharPtr data_dir(g_build_filename(g_get_user_data_dir(), options_.identifier.c_str(), nullptr));
  GCharPtr cache_dir(g_build_filename(g_get_user_cache_dir(), options_.identifier.c_str(), nullptr));
  auto manager = GObjectPtr<WebKitWebsiteDataManager>::adopt(WEBKIT_WEBSITE_DATA_MANAGER(
      g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", data_dir.get(),
                   "base-cache-directory", cache_dir.get(), nullptr)));
  context_ = GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new_with_website_data_manager(manager.get()));

  const std::string scheme(protocol::kScheme);
  webkit_web_context_register_uri_scheme(context_.get(), scheme.c_str(), on_scheme_request, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_.get());
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  // The command bridge's direct line, when its web-process module is installed.
  if (auto folder = module_folder()) webkit_web_context_set_web_extensions_directory(context_.get(), folder->c_str());

  g_signal_connect(context_.get(), "download-started", G_CALLBACK(on_download_started), nullptr);

  if (options_.automation) {
    webkit_web_context_set_automation_allowed(context_.get(), TRUE);
    g_signal_connect(context_.get(), "automation-started", G_CALLBACK(on_automation_started), this);
  }
  return std::nullopt;
}

void GtkPlatform::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
  auto* platform = static_cast<GtkPlatform*>(self);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, platform->options_.app_name.c_str());
  auto v = parse_version(platform->options_.app_version);
  webkit_application_info_set_version(info, v.major, v.minor, v.micro);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), self);
}

// The session drives the program's first window, whose web view was built
// controlled by automation.
WebKitWebView* GtkPlatform::on_automation_create_web_view(WebKitAutomationSession*, gpointer self) {
  auto* platform = static_cast<GtkPlatform*>(self);
  return platform->order_.empty() ? nullptr : platform->order_.front()->web_view();
}

std::variant<Window*, std::string> GtkPlatform::create_window(const WindowOptions& options) {
  if (!started_) return std::string("the desktop platform is not started");
  if (windows_.count(options.label)) return "a window labelled " + options.label + " already exists";
  auto window = std::make_unique<GtkWebWindow>(*this, options);
  auto* raw = window.get();
  g_signal_connect(raw->web_view(), "user-message-received", G_CALLBACK(on_user_message), this);
  windows_.emplace(options.label, std::move(window));
  order_.push_back(raw);
  return static_cast<Window*>(raw);
}

GtkWebWindow* GtkPlatform::window_of(WebKitWebView* view) const {
  for (auto* w : order_)
    if (w->web_view() == view) return w;
  return nullptr;
}

GtkWindow* GtkPlatform::dialog_parent() const {
  for (auto* w : order_)
    if (gtk_window_is_active(w->gtk_window())) return w->gtk_window();
  return order_.empty() ? nullptr : order_.front()->gtk_window();
}

void GtkPlatform::window_destroyed(GtkWebWindow* window) {
  std::string label = window->label();
  std::erase(order_, window);
  auto node = windows_.extract(label);  // destroyed at the end of this scope
  if (options_.on_window_closed) options_.on_window_closed(label);
}

void GtkPlatform::run() {
  if (!quit_requested_) gtk_main();
}

void GtkPlatform::quit() {
  quit_requested_ = true;
  if (gtk_main_level() > 0) gtk_main_quit();
}

}  // namespace shell::platform::gtk
