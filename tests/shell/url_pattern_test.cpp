// URL scope patterns: component-wise matching, as the scopes of outgoing HTTP
// and of the opener use them.
#include "shell/url_pattern.hpp"

#include <gtest/gtest.h>

#include "shell/plugins/scope.hpp"

namespace {

using shell::UrlPattern;

shell::CallScopes http_scope() {
  shell::CallScopes s;
  s.command.allow = {shell::Json{{"url", "https://*.amazonaws.com/*"}}, shell::Json{{"url", "https://*.aws.amazon.com/*"}}};
  return s;
}

shell::CallScopes opener_scope() {
  shell::CallScopes s;
  s.command.allow = {shell::Json{{"url", "file://*"}}, shell::Json{{"url", "https://*"}}};
  s.global.allow = {shell::Json{{"url", "mailto:*"}}, shell::Json{{"url", "tel:*"}}, shell::Json{{"url", "http://*"}},
                    shell::Json{{"url", "https://*"}}};
  return s;
}

struct Case {
  const char* url;
  bool allowed;
};

class HttpScope : public ::testing::TestWithParam<Case> {};

TEST_P(HttpScope, AllowsOnlyHttpsSubdomainsOfTheAwsDomains) {
  EXPECT_EQ(shell::plugins::url_in_scope(http_scope(), GetParam().url), GetParam().allowed) << GetParam().url;
}

INSTANTIATE_TEST_SUITE_P(
    Table, HttpScope,
    ::testing::Values(
        Case{"https://sts.amazonaws.com/", true},
        Case{"https://sts.us-east-1.amazonaws.com/", true},
        Case{"https://s3.eu-west-1.amazonaws.com/bucket/key?list-type=2&prefix=a%2Fb", true},
        Case{"https://ec2.us-east-1.amazonaws.com:443/", true},
        Case{"https://ec2.us-east-1.amazonaws.com:8443/any/path", true},
        Case{"https://bucket.s3.amazonaws.com/a%20b#fragment", true},
        Case{"https://SQS.US-EAST-1.AMAZONAWS.COM/", true},
        Case{"https://sts.amazonaws.com", true},
        Case{"https://user:secret@sts.amazonaws.com/", true},
        Case{"https://evil.example@sts.amazonaws.com/", true},
        Case{"https://console.aws.amazon.com/", true},
        Case{"https://us-east-1.console.aws.amazon.com/cloudwatch/home?region=us-east-1#alarms", true},
        Case{"https://sts.amazonaws.com/../../etc/passwd", true},
        Case{"http://sts.amazonaws.com/", false},
        Case{"HTTP://sts.amazonaws.com/", false},
        Case{"https://amazonaws.com/", false},
        Case{"https://aws.amazon.com/", false},
        Case{"https://amazonaws.com.evil.example/", false},
        Case{"https://evilamazonaws.com/", false},
        Case{"https://sts.amazonaws.com.evil.example/", false},
        Case{"https://sts.amazonaws.com@evil.example/", false},
        Case{"https://sts.amazonaws.com:443@evil.example/", false},
        Case{"https://evil.example/sts.amazonaws.com/", false},
        Case{"https://evil.example/.amazonaws.com/", false},
        Case{"https://evil.example?.amazonaws.com/", false},
        Case{"https://evil.example#.amazonaws.com/", false},
        Case{"https://evil.example\\.amazonaws.com/", false},
        Case{"https://evil.example%2f.amazonaws.com/", false},
        Case{"https://sts%2eamazonaws.com/", false},
        Case{"https://sts.amazonaws.com./", false},
        Case{"https://.amazonaws.com/", false},
        Case{"https://a..amazonaws.com/", false},
        Case{"https://sts.amazon.com/", false},
        Case{"https://sts.amazonaws.co/", false},
        Case{"https://aws.amazon.com.evil.example/", false},
        Case{"https://evilaws.amazon.com/", false},
        Case{"wss://sts.amazonaws.com/", false},
        Case{"ftp://sts.amazonaws.com/", false},
        Case{"https:sts.amazonaws.com/", false},
        Case{"https:/sts.amazonaws.com/", false},
        Case{"https:///sts.amazonaws.com/", false},
        Case{"https://sts.amazonaws.com:99999/", false},
        Case{"https://sts.amazonaws.com:port/", false},
        Case{" https://sts.amazonaws.com/", false},
        Case{"https://sts.amazonaws.com/a b", false},
        Case{"https://st\ns.amazonaws.com/", false},
        Case{"https://[::1]/", false},
        Case{"https://127.0.0.1/", false},
        Case{"https://s\xc3\xa4.amazonaws.com/", false},
        Case{"sts.amazonaws.com", false},
        Case{"", false}));

class OpenerScope : public ::testing::TestWithParam<Case> {};

TEST_P(OpenerScope, AllowsFileHttpHttpsMailtoAndTel) {
  EXPECT_EQ(shell::plugins::url_in_scope(opener_scope(), GetParam().url), GetParam().allowed) << GetParam().url;
}

INSTANTIATE_TEST_SUITE_P(Table, OpenerScope,
                         ::testing::Values(Case{"https://docs.aws.amazon.com/", true},
                                           Case{"http://example.com/page?x=1", true},
                                           Case{"file:///home/user/Downloads/report.pdf", true},
                                           Case{"mailto:someone@example.com?subject=Hi", true},
                                           Case{"tel:+1-555-0100", true},
                                           Case{"MAILTO:someone@example.com", true},
                                           Case{"javascript:alert(1)", false},
                                           Case{"data:text/html,<b>x</b>", false},
                                           Case{"ftp://example.com/file", false},
                                           Case{"smb://server/share", false},
                                           Case{"file:/etc/passwd", false},
                                           Case{"pellmoran://localhost/", false},
                                           Case{"mailto", false}));

TEST(UrlPattern, SplitsUserInfoAtTheLastAt) {
  auto u = shell::parse_url("https://a@b@sts.amazonaws.com:8443/p?q#f");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->username, "a@b");
  EXPECT_EQ(u->host, "sts.amazonaws.com");
  EXPECT_EQ(u->port, "8443");
  EXPECT_EQ(u->path, "/p");
  EXPECT_EQ(u->query.value_or("-"), "q");
  EXPECT_EQ(u->fragment.value_or("-"), "f");
}

TEST(UrlPattern, DropsDefaultPortsAndDotSegments) {
  auto u = shell::parse_url("https://x.example:0443/a/./b/../c");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->port, "");
  EXPECT_EQ(u->path, "/a/c");
  EXPECT_EQ(shell::parse_url("http://x.example/%2e%2E/x")->path, "/x");
}

TEST(UrlPattern, ComponentsThePatternNamesMustMatch) {
  struct {
    const char* pattern;
    const char* url;
    bool match;
  } cases[] = {
      {"https://x.example:8443/*", "https://x.example:8443/a", true},
      {"https://x.example:8443/*", "https://x.example/a", false},
      {"https://x.example/api/*", "https://x.example/api/v1", true},
      {"https://x.example/api/*", "https://x.example/api/../admin", false},
      {"https://x.example/*?debug=*", "https://x.example/a?debug=1", true},
      {"https://x.example/*?debug=*", "https://x.example/a", false},
      {"https://x.example/*#top", "https://x.example/a#top", true},
      {"https://x.example/*#top", "https://x.example/a#bottom", false},
      {"https://admin@x.example/*", "https://admin@x.example/", true},
      {"https://admin@x.example/*", "https://guest@x.example/", false},
  };
  for (const auto& c : cases) {
    auto p = UrlPattern::parse(c.pattern);
    ASSERT_TRUE(p) << c.pattern;
    EXPECT_EQ(p->matches(std::string_view(c.url)), c.match) << c.pattern << " vs " << c.url;
  }
}

TEST(UrlPattern, RefusesPatternsWithoutScheme) {
  EXPECT_FALSE(UrlPattern::parse("*.amazonaws.com"));
  EXPECT_FALSE(UrlPattern::parse(""));
}

TEST(GlobMatch, Table) {
  struct {
    const char* pattern;
    const char* text;
    bool question_mark;
    bool match;
  } cases[] = {
      {"main", "main", false, true},        {"main", "main2", false, false},   {"main", "mai", false, false},
      {"*", "", false, true},               {"*", "anything", false, true},    {"m*n", "main", false, true},
      {"m*n", "mains", false, false},       {"*.a.com", ".a.com", false, true}, {"*.a.com", "x.b.a.com", false, true},
      {"*.a.com", "xa.com", false, false},  {"ma?n", "main", true, true},      {"ma?n", "main", false, false},
      {"a*b*c", "aXbYbZc", false, true},    {"a*b*c", "aXbYbZ", false, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(shell::glob_match(c.pattern, c.text, c.question_mark), c.match) << c.pattern << " vs " << c.text;
}

}  // namespace
