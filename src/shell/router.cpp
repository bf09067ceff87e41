// Routing of "plugin:<facility>|<command>" calls: the permission check first,
// then the built-in facilities, then the registered plug-ins.
#include "shell/router.hpp"

#include <exception>

#include "shell/plugins/core.hpp"

namespace shell {

void route_plugin_call(AppHandle& app, const ResolvedPermissions& permissions,
                       const std::vector<std::unique_ptr<Plugin>>& plugins, Invoke& call) {
  const std::string key = call.command;
  auto checked = check_permission(permissions, key, call.caller);
  if (auto* refusal = std::get_if<std::string>(&checked)) {
    call.responder.reject(*refusal);
    return;
  }
  const CallScopes& scopes = std::get<CallScopes>(checked);

  // "plugin:" <facility> "|" <command>
  const std::string not_found = "Command " + key + " not found";
  constexpr std::size_t prefix = sizeof("plugin:") - 1;
  auto bar = key.find('|', prefix);
  if (key.rfind("plugin:", 0) != 0 || bar == std::string::npos) {
    call.responder.reject(not_found);
    return;
  }
  const std::string facility = key.substr(prefix, bar - prefix);
  const std::string command = key.substr(bar + 1);

  Plugin* target = plugins::core_facility(facility);
  if (!target) {
    for (const auto& p : plugins)
      if (p && p->name() == facility) target = p.get();
  }
  try {
    if (!target || !target->handle(app, command, call, scopes)) call.responder.reject(not_found);
  } catch (const std::exception& e) {
    call.responder.reject(std::string("Command ") + key + " failed: " + e.what());
  } catch (...) {
    call.responder.reject("Command " + key + " failed");
  }
}

void route_plugin_call(AppHandle& app, const std::vector<std::unique_ptr<Plugin>>& plugins, Invoke& call) {
  route_plugin_call(app, app.context().permissions, plugins, call);
}

}  // namespace shell
