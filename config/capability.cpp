// The page's one capability, already resolved: window "main", the program's own
// content only, these facility commands, and the URL scopes of the opener and
// of outgoing HTTP.
#include "config/capability.hpp"

#include <initializer_list>
#include <string>

namespace config {
namespace {

struct Facility {
  const char* name;
  std::initializer_list<const char*> commands;
};

// 113 commands. The two fs names "scope-app-index" and "scope-app-recursive"
// name no command: they are granted as keys but never match a call.
const std::initializer_list<Facility> kGranted{
    {"app", {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "version", "shell_version"}},
    // "open" also answers a grant of the chosen file (its path stays in the shell),
    // which "release_grant" ends; requests of the window may send its bytes.
    {"dialog", {"ask", "confirm", "message", "open", "release_grant", "save"}},
    {"event", {"emit", "emit_to", "listen", "unlisten"}},
    {"fs",
     {"exists", "mkdir", "read_dir", "read_file", "read_text_file", "read_text_file_lines",
      "read_text_file_lines_next", "scope-app-index", "scope-app-recursive"}},
    {"http", {"fetch", "fetch_cancel", "fetch_cancel_body", "fetch_read_body", "fetch_send"}},
    {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
    {"menu",
     {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup", "prepend",
      "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
      "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon", "set_text",
      "text"}},
    {"opener", {"open_url", "reveal_item_in_dir"}},
    {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
    {"resources", {"close"}},
    {"scoped-storage", {"exists", "pick_folder", "write_file"}},
    {"tray",
     {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
      "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
    {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
    {"window",
     {"available_monitors", "current_monitor", "cursor_position", "get_all_windows", "inner_position", "inner_size",
      "internal_toggle_maximize", "is_always_on_top", "is_closable", "is_decorated", "is_enabled", "is_focused",
      "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable", "is_minimized", "is_resizable",
      "is_visible", "monitor_from_point", "outer_position", "outer_size", "primary_monitor", "scale_factor", "theme",
      "title"}},
};

constexpr int kOpenerScope = 1;
constexpr int kHttpScope = 2;

shell::Grant main_window(std::optional<int> scope = std::nullopt) {
  shell::Grant g;
  g.windows = {"main"};
  g.content = shell::ContentKind::Local;
  g.command_scope = scope;
  return g;
}

shell::Json url(const std::string& pattern) { return shell::Json{{"url", pattern}}; }

}  // namespace

shell::ResolvedPermissions resolved_permissions() {
  shell::ResolvedPermissions p;
  for (const Facility& f : kGranted)
    for (const char* command : f.commands)
      p.allowed["plugin:" + std::string(f.name) + "|" + command].push_back(main_window());

  p.allowed["plugin:opener|open_url"].push_back(main_window(kOpenerScope));
  p.allowed["plugin:http|fetch"].push_back(main_window(kHttpScope));

  p.command_scopes[kOpenerScope].allow = {url("file://*"), url("https://*")};
  p.command_scopes[kHttpScope].allow = {url(std::string("https://*.") + kAwsServiceDomain + "/*"),
                                        url(std::string("https://*.") + kAwsConsoleDomain + "/*")};

  p.global_scopes["opener"].allow = {url("mailto:*"), url("tel:*"), url("http://*"), url("https://*")};
  p.global_scopes["fs"] = {};
  return p;
}

}  // namespace config
