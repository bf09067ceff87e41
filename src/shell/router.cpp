// Placeholder routing until the permission checks and facilities land.
#include "shell/router.hpp"

namespace shell {
void route_plugin_call(AppHandle&, const std::vector<std::unique_ptr<Plugin>>&, Invoke& call) {
  call.responder.reject("Command " + call.command + " not found");
}
}  // namespace shell
