#pragma once
// The facilities built into the shell: app, event, path, window, webview, and
// menu, tray, image and resources, which this program does not have.
#include <memory>
#include <string_view>
#include <vector>

#include "shell/app.hpp"
#include "shell/plugin.hpp"

namespace shell::plugins {

// The version of the shell itself, answered by "plugin:app|shell_version".
inline constexpr const char* kShellVersion = "1.0.0";

// The built-in facility of that name, or nullptr. They live for the whole process.
Plugin* core_facility(std::string_view name);

}  // namespace shell::plugins

namespace shell {

// route_plugin_call with the permissions given rather than the context's.
void route_plugin_call(AppHandle& app, const ResolvedPermissions& permissions,
                       const std::vector<std::unique_ptr<Plugin>>& plugins, Invoke& call);

}  // namespace shell
