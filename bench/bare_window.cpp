// The reference the page benchmarks measure the program against: a bare
// GTK 3 / WebKitGTK 4.1 window of the program's size whose web view loads one
// static page from a custom scheme (bare://localhost/), nothing else. The page
// marks its own first paint ("painted") the way the program's sign-in screen
// does, so both are read back alike; and it has the engine's own bridge, a
// script message handler with a reply ("bench"), whose answer is the message
// turned into text: the least a call from the page to the native side costs.
//
//   bench_bare_window            (PELLMORAN_AUTOMATION=1: WebKitWebDriver may
//                                 drive it, browserName "bare-window")
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr const char* kPage = R"html(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Bare window</title>
<style>
  html, body { margin: 0; height: 100%; background: #030712; color: #f3f4f6; font-family: sans-serif; }
  main { display: flex; height: 100%; align-items: center; justify-content: center; }
  form { width: 24rem; padding: 2rem; border-radius: 0.5rem; background: #111827; }
  label { display: block; margin: 0.75rem 0 0.25rem; font-size: 0.875rem; color: #d1d5db; }
  input, select, button { box-sizing: border-box; width: 100%; padding: 0.5rem; border-radius: 0.25rem;
    border: 1px solid #374151; background: #1f2937; color: #fff; }
  button { margin-top: 1.25rem; background: #2563eb; border: 0; }
</style>
</head>
<body>
<main>
  <form>
    <h1>Sign in</h1>
    <label for="profile">Profile</label>
    <select id="profile"><option>default</option></select>
    <label for="region">Region</label>
    <input id="region" value="us-east-1">
    <button type="button">Connect</button>
  </form>
</main>
<script>
  // The frame after the next one has been painted: the first paint of the form.
  requestAnimationFrame(() => setTimeout(() => performance.mark('painted'), 0));
</script>
</body>
</html>
)html";

struct Bare {
  WebKitWebView* view = nullptr;
};

void on_scheme_request(WebKitURISchemeRequest* request, gpointer) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  if (path && (std::strcmp(path, "/") == 0 || std::strcmp(path, "/index.html") == 0)) {
    GInputStream* stream = g_memory_input_stream_new_from_data(kPage, gssize(std::strlen(kPage)), nullptr);
    webkit_uri_scheme_request_finish(request, stream, gint64(std::strlen(kPage)), "text/html");
    g_object_unref(stream);
    return;
  }
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// The engine's own bridge: the message comes back as its text.
gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  char* text = jsc_value_to_string(value);
  JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), text ? text : "");
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  g_free(text);
  return TRUE;
}

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
  return static_cast<Bare*>(data)->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "bare-window");
  webkit_application_info_set_version(info, 1, 0, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), data);
}

}  // namespace

int main(int, char**) {
  if (!gtk_init_check(nullptr, nullptr)) return 1;
  const char* flag = std::getenv("PELLMORAN_AUTOMATION");
  const bool automation = flag && std::string(flag) == "1";
  static Bare bare;

  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(context, "bare", on_scheme_request, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "bare");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "bare");
  if (automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), &bare);
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "bench", nullptr);
  g_signal_connect(content, "script-message-with-reply-received::bench", G_CALLBACK(on_message), nullptr);

  bare.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                           content, "is-controlled-by-automation", automation ? TRUE : FALSE,
                                           nullptr));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Bare window");
  gtk_window_set_default_size(GTK_WINDOW(window), 1366, 768);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(bare.view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_signal_connect_swapped(bare.view, "close", G_CALLBACK(gtk_widget_destroy), window);
  webkit_web_view_load_uri(bare.view, "bare://localhost/");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
