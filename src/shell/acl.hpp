#pragma once
// Resolved permissions: which "plugin:<facility>|<command>" keys the page of
// which window may call, and with which scope entries. Built into the program;
// the shell only looks them up.
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "shell/ipc.hpp"
#include "shell/json.hpp"

namespace shell {

enum class ContentKind { Local, Remote };

struct Grant {
  std::vector<std::string> windows;   // glob patterns of window labels
  std::vector<std::string> webviews;  // glob patterns of web-view labels
  ContentKind content = ContentKind::Local;
  std::optional<int> command_scope;   // number in ResolvedPermissions::command_scopes
};

struct ScopeEntries {
  std::vector<Json> allow;
  std::vector<Json> deny;
};

struct ResolvedPermissions {
  std::map<std::string, std::vector<Grant>> allowed;
  std::map<std::string, std::vector<Grant>> denied;
  std::map<int, ScopeEntries> command_scopes;
  std::map<std::string, ScopeEntries> global_scopes;  // by facility name
};

// What a facility receives with an allowed call: the entries of the command
// scopes of every matching grant, and the facility's global scope.
struct CallScopes {
  ScopeEntries command;
  ScopeEntries global;
};

// Checks one call. Returns the scopes on success, or the refusal text
// ("Command KEY not allowed by ACL").
std::variant<CallScopes, std::string> check_permission(const ResolvedPermissions& perms,
                                                       const std::string& key, const Caller& caller);

}  // namespace shell
