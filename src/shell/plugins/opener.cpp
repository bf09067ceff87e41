// The opener facility: URLs and files to the desktop's default handlers.
//   open_url {url}              -> null; "Not allowed to open url URL" outside the scopes
//   reveal_item_in_dir {path}   -> null; the path, as a file URL or by its `path` entries, must be in scope
// Its page script hands link clicks that would open a new window (target
// "_blank", or Ctrl/Shift held) to open_url, so they reach the system's browser.
#include <glib.h>

#include "shell/app.hpp"
#include "shell/main_thread.hpp"
#include "shell/plugins/args.hpp"
#include "shell/plugins/plugins.hpp"
#include "shell/plugins/scope.hpp"

namespace shell::plugins {
namespace {

constexpr const char* kScript = R"JS((() => {
  const schemes = ['http:', 'https:', 'mailto:', 'tel:'];
  const linkOf = (event) => {
    const path = typeof event.composedPath === 'function' ? event.composedPath() : [event.target];
    for (const node of path) {
      if (node instanceof Element && node.localName === 'a' && node.hasAttribute('href')) return node;
    }
    return null;
  };
  document.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const link = linkOf(event);
    if (!link) return;
    let url;
    try {
      url = new URL(link.getAttribute('href'), link.baseURI);
    } catch {
      return;
    }
    if (!schemes.includes(url.protocol)) return;
    const target = (link.getAttribute('target') || '').toLowerCase();
    if (target !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
    event.preventDefault();
    window.__SHELL__.invoke('plugin:opener|open_url', { url: url.href }).catch((e) => console.error(e));
  });
})();
)JS";

std::string file_url(const std::string& path) {
  GError* error = nullptr;
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, &error);
  if (error) g_error_free(error);
  std::string out = uri ? uri : "";
  g_free(uri);
  return out;
}

class OpenerFacility final : public Plugin {
 public:
  std::string_view name() const override { return "opener"; }
  std::string init_script() const override { return kScript; }

  bool handle(AppHandle& app, const std::string& command, Invoke& call, const CallScopes& scopes) override {
    const Json& a = args_of(call);
    Responder responder = call.responder;
    if (command == "open_url") {
      auto url = string_arg(a, "url");
      if (!url) {
        responder.reject(missing(command, "url"));
        return true;
      }
      if (!url_in_scope(scopes, *url)) {
        responder.reject("Not allowed to open url " + *url);
        return true;
      }
      dispatch_main([app, url = *url, responder] {
        if (auto error = app.desktop().open_uri(url)) responder.reject(*error);
        else responder.resolve(nullptr);
      });
      return true;
    }
    if (command == "reveal_item_in_dir") {
      auto path = string_arg(a, "path");
      if (!path) {
        responder.reject(missing(command, "path"));
        return true;
      }
      const std::string url = path->empty() || (*path)[0] != '/' ? std::string() : file_url(*path);
      if (!path_in_scope(scopes, *path) && (url.empty() || !url_in_scope(scopes, url))) {
        responder.reject("Not allowed to reveal path " + *path);
        return true;
      }
      dispatch_main([app, path = *path, responder] {
        if (auto error = app.desktop().reveal_item(path)) responder.reject(*error);
        else responder.resolve(nullptr);
      });
      return true;
    }
    return false;
  }
};

}  // namespace

std::unique_ptr<Plugin> make_opener() { return std::make_unique<OpenerFacility>(); }

}  // namespace shell::plugins
