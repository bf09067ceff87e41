#pragma once
// URL patterns as the facilities' scopes use them ("https://*.example.com/*",
// "mailto:*", "file://*"), matched component by component the way the URL
// Pattern standard does it:
//   - "*" matches any run of characters (also none, also dots and slashes);
//     every other character stands for itself;
//   - a component that the pattern leaves out (user name, password, port,
//     path, query, fragment) matches anything.
// A URL is split into the same components first, so text in one component can
// never satisfy the pattern of another: "https://a.example.com@evil.test/" has
// the host "evil.test", and "https://evil.test/.example.com/" has the path
// "/.example.com/".
#include <optional>
#include <string>
#include <string_view>

namespace shell {

// The components of an absolute URL. Scheme and host are in lower case; for the
// web's special schemes (http, https, ws, wss, ftp, file) the path is never
// empty and "\" counts as "/", as in the web's URL parser.
struct UrlParts {
  std::string scheme;
  bool has_authority = false;  // "scheme://..." rather than "scheme:..."
  std::string username;
  std::string password;
  std::string host;            // "[...]" for IPv6 literals
  std::string port;            // digits, or empty
  std::string path;            // the opaque path for "mailto:x@example.com"
  std::optional<std::string> query;     // without "?"
  std::optional<std::string> fragment;  // without "#"
};

// Splits an absolute URL, or nothing when it is not one this matcher trusts:
// no scheme, white space or control characters anywhere, a host with
// characters outside the letters, digits, "-", "." and "_" (percent escapes
// and non-ASCII names included), an empty host label, or a port that is not
// a number up to 65535.
std::optional<UrlParts> parse_url(std::string_view url);

class UrlPattern {
 public:
  // Nothing when the pattern is not "scheme:..." with the same shape as a URL.
  static std::optional<UrlPattern> parse(std::string_view pattern);

  bool matches(const UrlParts& url) const;
  bool matches(std::string_view url) const;

 private:
  // Each component's glob; nothing means "the pattern leaves it out".
  std::string scheme_;
  bool has_authority_ = false;
  std::optional<std::string> username_, password_, host_, port_, path_, query_, fragment_;
};

// "*" matches any run of characters, "?" when `question_mark` is set matches
// exactly one; everything else is literal.
bool glob_match(std::string_view pattern, std::string_view text, bool question_mark = false);

}  // namespace shell
