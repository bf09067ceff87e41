// The permission check of "plugin:" calls.
#include "shell/acl.hpp"

#include <algorithm>

#include "shell/url_pattern.hpp"

namespace shell {
namespace {

// A grant applies only when its content kind equals the caller's (local page or remote) and at
// least one of its window patterns matches the caller's window label. With no window patterns,
// nothing matches.
bool grant_matches(const Grant& grant, const Caller& caller) {
  const bool content_ok = grant.content == (caller.local ? ContentKind::Local : ContentKind::Remote);
  if (!content_ok) return false;
  return std::any_of(grant.windows.begin(), grant.windows.end(),
                     [&](const std::string& pattern) { return glob_match(pattern, caller.window_label, true); });
}

// "plugin:http|fetch" -> "http".
std::string facility_of(const std::string& key) {
  constexpr std::string_view prefix = "plugin:";
  // Keys that lack the "plugin:" prefix or a '|' after it give the empty string. For example,
  // "plugin:http" gives "".
  if (key.rfind(prefix, 0) != 0) return {};
  auto bar = key.find('|', prefix.size());
  if (bar == std::string::npos) return {};
  return key.substr(prefix.size(), bar - prefix.size());
}

void append(std::vector<Json>& to, const std::vector<Json>& from) { to.insert(to.end(), from.begin(), from.end()); }

}  // namespace

// Denial wins. Any matching denied grant refuses the call before allowed grants are consulted.
// After that, at least one allowed grant must match.
std::variant<CallScopes, std::string> check_permission(const ResolvedPermissions& perms, const std::string& key,
                                                       const Caller& caller) {
  const std::string refusal = "Command " + key + " not allowed by ACL";

  if (auto denied = perms.denied.find(key); denied != perms.denied.end()) {
    for (const Grant& g : denied->second)
      if (grant_matches(g, caller)) return refusal;
  }
  auto allowed = perms.allowed.find(key);
  if (allowed == perms.allowed.end()) return refusal;

  CallScopes scopes;
  bool any = false;
  // Command-scope entries of every matching grant are concatenated in grant order, with duplicates
  // kept. Two matching grants with scopes 1 and 2 give the allow entries of 1 followed by those of
  // 2.
  for (const Grant& g : allowed->second) {
    if (!grant_matches(g, caller)) continue;
    any = true;
    // A matching grant without a scope still permits the call. A scope number absent from
    // command_scopes adds nothing.
    if (!g.command_scope) continue;
    if (auto s = perms.command_scopes.find(*g.command_scope); s != perms.command_scopes.end()) {
      append(scopes.command.allow, s->second.allow);
      append(scopes.command.deny, s->second.deny);
    }
  }
  if (!any) return refusal;
  if (auto global = perms.global_scopes.find(facility_of(key)); global != perms.global_scopes.end())
    scopes.global = global->second;
  return scopes;
}

}  // namespace shell
