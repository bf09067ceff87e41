#pragma once
// Routing of "plugin:<facility>|<command>" calls: the permission check against the
// context's resolved permissions, then the facility. Every other command name goes
// to the program's command handler.
#include <memory>
#include <vector>

#include "shell/app.hpp"
#include "shell/plugin.hpp"

namespace shell {

// Takes a call whose command begins "plugin:" and answers it: refused with
// "Command KEY not allowed by ACL" when no grant matches the caller, handed to
// the built-in core facilities (app, event, path, window, webview, menu, tray,
// image, resources) or to the registered plug-in otherwise, and
// "Command KEY not found" when nobody knows the command.
void route_plugin_call(AppHandle& app, const std::vector<std::unique_ptr<Plugin>>& plugins, Invoke& call);

}  // namespace shell
