/*
 * Applies a call's scope entries to a URL or a path. Entries from the command and global lists are
 * checked for one field, and a match in either deny list overrides every allow list. Each URL
 * pattern is parsed again for every check.
 */
#include "shell/plugins/scope.hpp"

#include <filesystem>
#include <system_error>

#include "shell/url_pattern.hpp"

namespace shell::plugins {
namespace {

template <class Match>
bool any_entry(const std::vector<Json>& entries, const char* field, Match&& match) {
  for (const Json& e : entries) {
    if (!e.is_object()) continue;
    auto it = e.find(field);
    if (it != e.end() && it->is_string() && match(it->template get<std::string>())) return true;
  }
  return false;
}

template <class Match>
bool in_scope(const CallScopes& s, const char* field, Match&& match) {
  // Deny is checked first, so a URL both allowed and denied is refused.
  if (any_entry(s.command.deny, field, match) || any_entry(s.global.deny, field, match)) return false;
  return any_entry(s.command.allow, field, match) || any_entry(s.global.allow, field, match);
}

}  // namespace

bool url_in_scope(const CallScopes& scopes, std::string_view url) {
  auto parts = parse_url(url);
  if (!parts) return false;
  return in_scope(scopes, "url", [&](const std::string& pattern) {
    // A pattern that fails to parse matches nothing rather than refusing the whole check.
    auto p = UrlPattern::parse(pattern);
    return p && p->matches(*parts);
  });
}

bool path_in_scope(const CallScopes& scopes, std::string_view path) {
  if (path.empty()) return false;
  std::error_code ec;
  // A relative path is resolved against the current folder. Symbolic links are not followed, since
  // normalisation is only lexical.
  auto absolute = std::filesystem::absolute(std::filesystem::path(path), ec);
  if (ec) return false;
  const std::string normal = absolute.lexically_normal().string();
  return in_scope(scopes, "path", [&](const std::string& pattern) { return glob_match(pattern, normal); });
}

}  // namespace shell::plugins
