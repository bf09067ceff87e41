#pragma once
// A facility of the shell that the page reaches as "plugin:<name>|<command>".
#include <string>
#include <string_view>

#include "shell/acl.hpp"
#include "shell/ipc.hpp"

namespace shell {

class AppHandle;

class Plugin {
 public:
  virtual ~Plugin() = default;
  // The facility name used in command keys ("opener", "http", "dialog", "fs", "scoped-storage").
  virtual std::string_view name() const = 0;
  // A script put into every page before the page's own code runs ("" for none).
  virtual std::string init_script() const { return {}; }
  // Called once the application exists, in registration order.
  virtual void setup(AppHandle& app) { (void)app; }
  // Handles an allowed call. `command` is the part after "|". Returns false when
  // the facility has no such command (the shell then answers
  // "Command plugin:<name>|<command> not found").
  virtual bool handle(AppHandle& app, const std::string& command, Invoke& call, const CallScopes& scopes) = 0;
};

}  // namespace shell
