#pragma once
// The GTK 3 + WebKitGTK 4.1 platform: one web context with the program's URI
// scheme, one GtkWindow per shell window with a WebKitWebView as its only
// child, the GLib main loop and the desktop services.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "shell/platform/gtk/gobject_ptr.hpp"
#include "shell/platform/platform.hpp"

namespace shell::platform::gtk {

class GtkPlatform;

// One top-level window hosting one web view.
class GtkWebWindow final : public Window {
 public:
  GtkWebWindow(GtkPlatform& platform, const WindowOptions& options);
  ~GtkWebWindow() override;

  const std::string& label() const override { return label_; }
  void show() override;
  void evaluate_script(const std::string& script) override;
  Json query(const std::string& what) const override;

  GtkWindow* gtk_window() const { return window_; }
  WebKitWebView* web_view() const { return view_; }

 private:
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self);
  static gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);

  GtkPlatform& platform_;
  std::string label_;
  GtkWindow* window_ = nullptr;    // owned by GTK until destroyed
  WebKitWebView* view_ = nullptr;  // child of window_
  GdkWindowState state_ = GdkWindowState(0);
};

// Native dialogs and openers.
class GtkDesktop final : public Desktop {
 public:
  explicit GtkDesktop(GtkPlatform& platform) : platform_(platform) {}
  void message_dialog(const MessageDialogSpec& spec, std::function<void(bool)> done) override;
  void file_dialog(const FileDialogSpec& spec,
                   std::function<void(std::optional<std::vector<std::string>>)> done) override;
  std::optional<std::string> open_uri(const std::string& uri) override;
  std::optional<std::string> reveal_item(const std::string& path) override;
  std::string content_type(const std::string& path) override;

 private:
  GtkPlatform& platform_;
};

class GtkPlatform final : public Platform {
 public:
  GtkPlatform();
  ~GtkPlatform() override;

  std::optional<std::string> start(StartOptions options) override;
  std::variant<Window*, std::string> create_window(const WindowOptions& options) override;
  void run() override;
  void quit() override;
  Desktop& desktop() override { return desktop_; }

  const StartOptions& options() const { return options_; }
  WebKitWebContext* web_context() const { return context_.get(); }
  // Whether pages are drawn with the graphics processor (decided once, at start).
  bool hardware_rendering() const { return hardware_rendering_; }
  // The window whose web view this is, or nullptr.
  GtkWebWindow* window_of(WebKitWebView* view) const;
  // The window dialogs are attached to: the focused one, else the first.
  GtkWindow* dialog_parent() const;
  // A window's GtkWindow closed: forget it and tell the shell.
  void window_destroyed(GtkWebWindow* window);

 private:
  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self);
  static WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer self);
  static gboolean on_user_message(WebKitWebView* view, WebKitUserMessage* message, gpointer self);
  static std::optional<std::string> module_folder();
  void serve(WebKitURISchemeRequest* request);
  void answer_call(WebKitURISchemeRequest* request, WebKitWebView* view, const std::string& command);
  // Hands one call of the page, with its decoded arguments (or the text of why
  // they could not be decoded), to the shell; `deliver` gets its one answer on
  // the main thread (at once when the call is refused here).
  void call_from_page(WebKitWebView* view, const std::string& command, std::variant<InvokeBody, std::string> decoded,
                      std::vector<SharedBytes> shared, bool from_own_origin, std::function<void(Answer)> deliver);

  StartOptions options_;
  bool hardware_rendering_ = true;
  GObjectPtr<WebKitWebContext> context_;
  std::map<std::string, std::unique_ptr<GtkWebWindow>> windows_;  // by label
  std::vector<GtkWebWindow*> order_;                                // creation order
  GtkDesktop desktop_;
  bool started_ = false;
  bool quit_requested_ = false;
};

}  // namespace shell::platform::gtk
