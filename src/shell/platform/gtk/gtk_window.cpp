// A shell window on GTK: a GtkWindow whose only child is a WebKitWebView, so
// the window's default size is the content area of the page.
#include <cstring>
#include <memory>

#include "shell/platform/gtk/gtk_platform.hpp"

namespace shell::platform::gtk {
namespace {

struct UserScriptUnref {
  void operator()(WebKitUserScript* s) const { webkit_user_script_unref(s); }
};

Json size_json(int width, int height) { return Json{{"width", width}, {"height", height}}; }
Json position_json(int x, int y) { return Json{{"x", x}, {"y", y}}; }

bool prefers_dark() {
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return false;
  gboolean dark = FALSE;
  gchar* theme = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, "gtk-theme-name", &theme, nullptr);
  std::string name = take_string(theme);
  auto ends_with = [&](const char* tail) {
    auto n = std::strlen(tail);
    return name.size() >= n && name.compare(name.size() - n, n, tail) == 0;
  };
  return dark || ends_with("-dark") || ends_with(":dark");
}

}  // namespace

GtkWebWindow::GtkWebWindow(GtkPlatform& platform, const WindowOptions& options)
    : platform_(platform), label_(options.label) {
  auto content = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  for (const auto& source : options.init_scripts) {
    std::unique_ptr<WebKitUserScript, UserScriptUnref> script(
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    webkit_user_content_manager_add_script(content.get(), script.get());
  }

  // Under automation the view must be built controlled by it; the session's
  // "create-web-view" then hands this view to the driver.
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", platform.web_context(),
                                       "user-content-manager", content.get(), "is-controlled-by-automation",
                                       platform.options().automation ? TRUE : FALSE, nullptr));

  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, options.title.c_str());
  gtk_window_set_default_size(window_, options.width, options.height);
  gtk_window_set_resizable(window_, options.resizable ? TRUE : FALSE);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(window_, "window-state-event", G_CALLBACK(on_window_state), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  // The page (or an automation session) asks to close: the window closes.
  g_signal_connect_swapped(view_, "close", G_CALLBACK(gtk_widget_destroy), window_);
  // The sign-in screen scans credential QR codes with the camera.
  webkit_settings_set_enable_media_stream(webkit_web_view_get_settings(view_), TRUE);
  // Without a graphics processor the page is drawn without compositing: the
  // software GL the engine would composite it with held more memory than the
  // rest of the web process (70 MB on the sign-in screen, 150 MB after five
  // consoles) and drew nothing better.
  if (!platform.hardware_rendering()) {
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view_),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  g_signal_connect(view_, "permission-request", G_CALLBACK(on_permission_request), this);
  // A session that drives the program reads the page's console, with the engine's
  // own lines among it (what the page's security policy refused), on standard output.
  if (platform.options().automation) {
    webkit_settings_set_enable_write_console_messages_to_stdout(webkit_web_view_get_settings(view_), TRUE);
  }

  webkit_web_view_load_uri(view_, options.url.c_str());
}

GtkWebWindow::~GtkWebWindow() = default;

void GtkWebWindow::show() {
  if (!window_) return;
  gtk_widget_show_all(GTK_WIDGET(window_));
  gtk_window_present(window_);
}

void GtkWebWindow::evaluate_script(const std::string& script) {
  if (!view_) return;
  webkit_web_view_evaluate_javascript(view_, script.data(), gssize(script.size()), nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

// The program's own page may use the camera (video only); every other request,
// and any request from a page that is not ours, is refused.
gboolean GtkWebWindow::on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) {
  const char* uri = webkit_web_view_get_uri(view);
  const bool local = uri && protocol::is_local_url(uri);
  if (local && WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    if (webkit_user_media_permission_is_for_video_device(media) &&
        !webkit_user_media_permission_is_for_audio_device(media)) {
      webkit_permission_request_allow(request);
      return TRUE;
    }
  }
  webkit_permission_request_deny(request);
  return TRUE;
}

gboolean GtkWebWindow::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self) {
  static_cast<GtkWebWindow*>(self)->state_ = event->new_window_state;
  return FALSE;
}

void GtkWebWindow::on_destroy(GtkWidget*, gpointer self) {
  auto* window = static_cast<GtkWebWindow*>(self);
  window->window_ = nullptr;
  window->view_ = nullptr;
  window->platform_.window_destroyed(window);  // deletes window
}

// Sizes and positions are physical pixels (logical pixels times the scale
// factor), as the page's window facility reports them.
Json GtkWebWindow::query(const std::string& what) const {
  if (what == "label") return label_;
  if (!window_ || !view_) return nullptr;
  GtkWidget* widget = GTK_WIDGET(window_);
  const int scale = gtk_widget_get_scale_factor(widget);
  GdkWindow* gdk = gtk_widget_get_window(widget);
  if (what == "title") {
    const char* title = gtk_window_get_title(window_);
    return title ? title : "";
  }
  if (what == "url") {
    const char* uri = webkit_web_view_get_uri(view_);
    return uri ? uri : "";
  }
  if (what == "scale_factor") return double(scale);
  if (what == "inner_size") {
    GtkWidget* view = GTK_WIDGET(view_);
    if (gtk_widget_get_realized(view))
      return size_json(gtk_widget_get_allocated_width(view) * scale, gtk_widget_get_allocated_height(view) * scale);
    int w = 0, h = 0;
    gtk_window_get_default_size(window_, &w, &h);
    return size_json(w * scale, h * scale);
  }
  if (what == "outer_size") {
    if (gdk) {
      GdkRectangle frame;
      gdk_window_get_frame_extents(gdk, &frame);
      return size_json(frame.width * scale, frame.height * scale);
    }
    int w = 0, h = 0;
    gtk_window_get_size(window_, &w, &h);
    return size_json(w * scale, h * scale);
  }
  if (what == "inner_position") {
    int x = 0, y = 0;
    GdkWindow* view_window = gtk_widget_get_window(GTK_WIDGET(view_));
    if (view_window) gdk_window_get_origin(view_window, &x, &y);
    return position_json(x * scale, y * scale);
  }
  if (what == "outer_position") {
    if (gdk) {
      GdkRectangle frame;
      gdk_window_get_frame_extents(gdk, &frame);
      return position_json(frame.x * scale, frame.y * scale);
    }
    int x = 0, y = 0;
    gtk_window_get_position(window_, &x, &y);
    return position_json(x * scale, y * scale);
  }
  if (what == "is_focused") return bool(gtk_window_is_active(window_));
  if (what == "is_maximized") return (state_ & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  if (what == "is_minimized") return (state_ & GDK_WINDOW_STATE_ICONIFIED) != 0;
  if (what == "is_fullscreen") return (state_ & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  if (what == "is_always_on_top") return (state_ & GDK_WINDOW_STATE_ABOVE) != 0;
  if (what == "is_visible") return bool(gtk_widget_get_visible(widget));
  if (what == "is_resizable") return bool(gtk_window_get_resizable(window_));
  if (what == "is_maximizable") return bool(gtk_window_get_resizable(window_));
  if (what == "is_minimizable") return true;
  if (what == "is_decorated") return bool(gtk_window_get_decorated(window_));
  if (what == "is_closable") return bool(gtk_window_get_deletable(window_));
  if (what == "theme") return prefers_dark() ? "dark" : "light";
  return nullptr;
}

}  // namespace shell::platform::gtk
