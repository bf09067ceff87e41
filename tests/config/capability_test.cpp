// The program's capability: exactly the granted facility commands, for the
// program's own page in window "main", with the opener and HTTP scopes.
#include "config/capability.hpp"

#include <gtest/gtest.h>

#include <set>

#include "shell/plugins/scope.hpp"

namespace {

using shell::Json;

// The caller every grant must pass for: window main, the program's own origin, and true for local
// content.
const shell::Caller kMain{"main", "pellmoran://localhost/", true};

// Checks the key for kMain and returns its scopes. A refusal records a failure and yields empty
// scopes so the test can go on.
shell::CallScopes scopes_of(const std::string& key) {
  auto r = shell::check_permission(config::resolved_permissions(), key, kMain);
  EXPECT_TRUE(std::holds_alternative<shell::CallScopes>(r)) << key;
  return std::holds_alternative<shell::CallScopes>(r) ? std::get<shell::CallScopes>(r) : shell::CallScopes{};
}

TEST(Capability, GrantsExactlyTheFacilityCommandsPerFacility) {
  const auto p = config::resolved_permissions();
  std::map<std::string, int> per_facility;
  for (const auto& [key, grants] : p.allowed) {
    // Each key has the form plugin:<facility>|<command>. The facility runs from offset 7 to the
    // '|', so plugin:fs|exists counts toward fs.
    ASSERT_EQ(key.rfind("plugin:", 0), 0u) << key;
    per_facility[key.substr(7, key.find('|') - 7)]++;
  }
  const std::map<std::string, int> expected{{"app", 7},    {"dialog", 6}, {"event", 4},  {"fs", 9},
                                            {"http", 5},   {"image", 5},  {"menu", 22},  {"opener", 2},
                                            {"path", 8},   {"resources", 1}, {"scoped-storage", 3},
                                            {"tray", 11},  {"webview", 4}, {"window", 26}};
  EXPECT_EQ(per_facility, expected);
  // The per-facility counts above add up to this total.
  EXPECT_EQ(p.allowed.size(), 113u);
  EXPECT_TRUE(p.denied.empty());
  EXPECT_EQ(p.command_scopes.size(), 2u);
}

TEST(Capability, EveryKeyPassesForMainWithLocalContentOnly) {
  const auto p = config::resolved_permissions();
  // A remote page in main and the local page in another window must both be refused, so a grant
  // needs both the window label and local content.
  const shell::Caller remote{"main", "https://evil.example/", false};
  const shell::Caller other{"settings", "pellmoran://localhost/", true};
  for (const auto& [key, grants] : p.allowed) {
    EXPECT_TRUE(std::holds_alternative<shell::CallScopes>(shell::check_permission(p, key, kMain))) << key;
    for (const auto& caller : {remote, other}) {
      auto r = shell::check_permission(p, key, caller);
      ASSERT_TRUE(std::holds_alternative<std::string>(r)) << key << " for " << caller.window_label;
      // The refusal is message text, such as "Command plugin:fs|exists not allowed by ACL".
      EXPECT_EQ(std::get<std::string>(r), "Command " + key + " not allowed by ACL");
    }
    // Grants are bound to window main alone and never to a named webview.
    for (const auto& g : grants) {
      EXPECT_EQ(g.windows, std::vector<std::string>{"main"});
      EXPECT_TRUE(g.webviews.empty());
    }
  }
}

TEST(Capability, RefusesWhatIsNotGranted) {
  const auto p = config::resolved_permissions();
  // Close neighbours of granted commands, and a facility (shell) that has no grants at all.
  for (const char* key : {"plugin:window|set_title", "plugin:window|close", "plugin:webview|set_webview_size",
                          "plugin:fs|write_file", "plugin:fs|remove", "plugin:http|fetch2", "plugin:shell|execute",
                          "plugin:opener|open_path"}) {
    auto r = shell::check_permission(p, key, kMain);
    ASSERT_TRUE(std::holds_alternative<std::string>(r)) << key;
    EXPECT_EQ(std::get<std::string>(r), std::string("Command ") + key + " not allowed by ACL");
  }
}

TEST(Capability, HttpFetchReachesOnlyHttpsSubdomainsOfTheTwoAwsDomains) {
  const auto s = scopes_of("plugin:http|fetch");
  // Both patterns require https and at least one label before the domain, so the bare domain and
  // plain http fail below.
  EXPECT_EQ(s.command.allow, (std::vector<Json>{Json{{"url", "https://*.amazonaws.com/*"}},
                                                 Json{{"url", "https://*.aws.amazon.com/*"}}}));
  EXPECT_TRUE(s.command.deny.empty());
  // There is no global HTTP scope that could widen the command scope.
  EXPECT_TRUE(s.global.allow.empty());
  EXPECT_TRUE(shell::plugins::url_in_scope(s, "https://sts.us-east-1.amazonaws.com/"));
  EXPECT_TRUE(shell::plugins::url_in_scope(s, "https://signin.aws.amazon.com/federation?Action=x"));
  EXPECT_FALSE(shell::plugins::url_in_scope(s, "http://sts.us-east-1.amazonaws.com/"));
  EXPECT_FALSE(shell::plugins::url_in_scope(s, "https://amazonaws.com/"));
  EXPECT_FALSE(shell::plugins::url_in_scope(s, "https://example.com/"));
  // The other HTTP commands carry no command scope.
  EXPECT_TRUE(scopes_of("plugin:http|fetch_send").command.allow.empty());
}

TEST(Capability, OpenerOpensFileHttpsHttpMailtoAndTel) {
  const auto s = scopes_of("plugin:opener|open_url");
  // A URL in either the command list or the global list passes; mailto and tel appear only in the
  // global list.
  EXPECT_EQ(s.command.allow, (std::vector<Json>{Json{{"url", "file://*"}}, Json{{"url", "https://*"}}}));
  EXPECT_EQ(s.global.allow, (std::vector<Json>{Json{{"url", "mailto:*"}}, Json{{"url", "tel:*"}},
                                                Json{{"url", "http://*"}}, Json{{"url", "https://*"}}}));
  for (const char* url : {"file:///tmp/a.txt", "https://x.example/", "http://x.example/", "mailto:a@b.example",
                          "tel:+15550100"})
    EXPECT_TRUE(shell::plugins::url_in_scope(s, url)) << url;
  // Schemes found in neither list are refused.
  for (const char* url : {"javascript:alert(1)", "ftp://x.example/", "data:text/plain,x"})
    EXPECT_FALSE(shell::plugins::url_in_scope(s, url)) << url;
}

TEST(Capability, TheFileSystemScopeIsEmpty) {
  // With no scope entries, not even the root path is inside the scope.
  const auto s = scopes_of("plugin:fs|exists");
  EXPECT_FALSE(shell::plugins::path_in_scope(s, "/tmp"));
  EXPECT_FALSE(shell::plugins::path_in_scope(s, "/"));
}

}  // namespace
