// The URL matcher and the scope checks: a pattern and a URL (input: the
// pattern, a NUL byte, the URL), matched directly, as a path scope, and the
// URL through the outgoing-HTTP facility's check with the program's own
// capability.
#include <cstdint>
#include <string>
#include <vector>

#include "config/capability.hpp"
#include "fuzz_support.hpp"
#include "shell/acl.hpp"
#include "shell/plugins/http_client.hpp"
#include "shell/plugins/scope.hpp"
#include "shell/url_pattern.hpp"

namespace {

// A plain matcher of "*" (any run) and, when asked, "?" (one character), to
// compare the real one with.
bool reference_glob(std::string_view p, std::string_view t, bool question_mark) {
  // can[j]: the pattern read so far matches the first j characters of the text.
  std::vector<char> can(t.size() + 1, 0), next(t.size() + 1, 0);
  can[0] = 1;
  for (char c : p) {
    std::fill(next.begin(), next.end(), 0);
    if (c == '*') {
      char any = 0;
      for (std::size_t j = 0; j <= t.size(); ++j) next[j] = any = static_cast<char>(any | can[j]);
    } else {
      for (std::size_t j = 0; j < t.size(); ++j)
        if (can[j] && (t[j] == c || (question_mark && c == '?'))) next[j + 1] = 1;
    }
    can.swap(next);
  }
  return can[t.size()];
}

const shell::CallScopes& http_scopes() {
  static const shell::CallScopes scopes = [] {
    shell::Caller caller{"main", "pellmoran://localhost/", true};
    auto checked = shell::check_permission(config::resolved_permissions(), "plugin:http|fetch", caller);
    if (!std::holds_alternative<shell::CallScopes>(checked)) fuzz::fail("the page may not fetch");
    return std::get<shell::CallScopes>(checked);
  }();
  return scopes;
}

bool ends_with(std::string_view s, std::string_view end) {
  return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

// Whether the authority of a URL as written (after "://", up to the first of
// "/", "\\", "?" or "#") holds a user part.
bool authority_has_user(std::string_view url) {
  const auto start = url.find("://");
  if (start == std::string_view::npos) return false;
  std::string_view authority = url.substr(start + 3);
  return authority.substr(0, authority.find_first_of("/\\?#")).find('@') != std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto [pattern_text, url_text] = fuzz::split_at_nul(data, size);
  const std::string pattern(pattern_text), url(url_text);

  if (pattern.size() <= 256 && url.size() <= 256) {
    for (bool q : {false, true}) {
      fuzz::check(shell::glob_match(pattern, url, q) == reference_glob(pattern, url, q), "glob_match agrees");
    }
  }

  auto parsed = shell::parse_url(url);
  if (auto p = shell::UrlPattern::parse(pattern)) {
    const bool by_text = p->matches(std::string_view(url));
    fuzz::check(by_text == (parsed && p->matches(*parsed)), "matching a URL and its parts agree");
  }

  shell::CallScopes own;
  own.command.allow = {shell::Json{{"url", pattern}, {"path", pattern}}};
  const bool in_own_scope = shell::plugins::url_in_scope(own, url);
  fuzz::check(!in_own_scope || parsed, "only a URL that parses can be in scope");
  (void)shell::plugins::path_in_scope(own, url);

  static shell::plugins::HttpClient client;
  shell::Json request{{"url", url}, {"method", "GET"}};
  auto rid = client.fetch(std::move(request), http_scopes());
  if (rid) {
    fuzz::check(parsed && parsed->scheme == "https", "only https leaves");
    fuzz::check(ends_with(parsed->host, ".amazonaws.com") || ends_with(parsed->host, ".aws.amazon.com"),
                "only AWS hosts are reached");
    client.cancel(rid.value());
  } else {
    const std::string& refusal = rid.error();
    const std::string_view prefix = "url not allowed on the configured scope: ";
    fuzz::check(refusal.rfind(prefix, 0) == 0, "a refused URL is refused by the scope");
    const std::string shown = refusal.substr(prefix.size());
    fuzz::check(shown.find_first_of("?#") == std::string::npos, "a refusal shows no query or fragment");
    fuzz::check(!authority_has_user(shown), "a refusal shows no user part");
  }
  fuzz::check(client.open_entries() == 0, "nothing is left recorded");
  return 0;
}
