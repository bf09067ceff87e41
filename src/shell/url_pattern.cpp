/*
 * Parses URLs and URL patterns with one splitter. Its pattern flag allows "*" in host and port,
 * skips port normalisation and leaves out components the text does not name. parse_url flattens
 * the optionals into UrlParts with empty strings, while UrlPattern::parse keeps them absent.
 * matches then compares component by component with glob_match, and an absent pattern component
 * matches anything. URLs of special schemes get a lower-cased scheme and host, lose a default port
 * and have their dot segments resolved, so patterns are compared against that normalised form.
 */
#include "shell/url_pattern.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

namespace shell {
namespace {

bool is_special(std::string_view scheme) {
  static constexpr std::array<std::string_view, 6> kSpecial{"http", "https", "ws", "wss", "ftp", "file"};
  return std::find(kSpecial.begin(), kSpecial.end(), scheme) != kSpecial.end();
}

// Empty for file and every non-special scheme, so no port is ever dropped as a default for them.
std::string_view default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return "80";
  if (scheme == "https" || scheme == "wss") return "443";
  if (scheme == "ftp") return "21";
  return {};
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Any byte at or below space, or DEL, makes split refuse the whole input.
bool has_control_or_space(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) {
    auto u = static_cast<unsigned char>(c);
    return u <= 0x20 || u == 0x7f;
  });
}

// "*" is allowed only while splitting a pattern.
bool host_char(char c, bool pattern) {
  auto u = static_cast<unsigned char>(c);
  return std::isalnum(u) || c == '-' || c == '.' || c == '_' || (pattern && c == '*');
}

// One "." or ".." path segment, also written with "%2e".
bool is_dot(std::string_view seg, int dots) {
  // Lower-cased so that "%2E" counts as well.
  std::string s = lower(seg);
  if (dots == 1) return s == "." || s == "%2e";
  return s == ".." || s == ".%2e" || s == "%2e." || s == "%2e%2e";
}

// Removes "." and ".." segments the way the web's URL parser does for special schemes.
std::string remove_dot_segments(std::string_view path) {
  std::vector<std::string_view> out;
  // Starting at 1 skips the leading slash. Each pass takes the text up to the next slash, and the
  // last pass, at pos == size, handles an empty final segment: "/a/" yields the segments "a" and
  // "".
  std::size_t pos = 1;  // path begins with "/"
  bool trailing = false;
  while (pos <= path.size()) {
    std::size_t end = path.find('/', pos);
    if (end == std::string_view::npos) end = path.size();
    std::string_view seg = path.substr(pos, end - pos);
    bool last = end == path.size();
    // For example, "/a/b/../c/." gives out {a, c}, with trailing set by the final ".", so the
    // result is "/a/c/".
    if (is_dot(seg, 2)) {
      // A ".." at the root has nothing to pop and is simply dropped, so "/../x" becomes "/x".
      if (!out.empty()) out.pop_back();
      trailing = last;
    } else if (is_dot(seg, 1)) {
      trailing = last;
    } else {
      out.push_back(seg);
      trailing = false;
    }
    pos = end + 1;
  }
  std::string result;
  for (auto seg : out) {
    result += '/';
    result += seg;
  }
  // A path of only dot segments, such as "/..", ends as "/".
  if (trailing || result.empty()) result += '/';
  return result;
}

// The shared splitter for URLs and patterns. A pattern may hold "*" in its host
// and port, and leaves out what it does not name.
struct Split {
  std::string scheme;
  bool has_authority = false;
  std::optional<std::string> userinfo_user, userinfo_pass, host, port, path, query, fragment;
};

// Every failed check returns nothing, so callers learn only that the text was refused, not why.
std::optional<Split> split(std::string_view in, bool pattern) {
  if (in.empty() || has_control_or_space(in)) return std::nullopt;
  // Scheme.
  std::size_t colon = in.find(':');
  // The scheme is the text before the first ":". It must be a letter followed by letters, digits,
  // "+", "-" or ".", so "1http:" and ":x" are refused.
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  if (!std::isalpha(static_cast<unsigned char>(in[0]))) return std::nullopt;
  for (std::size_t i = 1; i < colon; ++i) {
    char c = in[i];
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  Split s;
  s.scheme = lower(in.substr(0, colon));
  const bool special = is_special(s.scheme);
  std::string rest(in.substr(colon + 1));

  // Fragment and query come off first; what is before them is the hierarchical part.
  if (auto hash = rest.find('#'); hash != std::string::npos) {
    s.fragment = rest.substr(hash + 1);
    rest.resize(hash);
  }
  if (auto q = rest.find('?'); q != std::string::npos) {
    s.query = rest.substr(q + 1);
    rest.resize(q);
  }
  // Backslashes become slashes only in the hierarchical part, which is what remains once query and
  // fragment are removed.
  if (special) std::replace(rest.begin(), rest.end(), '\\', '/');

  if (rest.rfind("//", 0) == 0) {
    s.has_authority = true;
    rest.erase(0, 2);
    // The authority runs up to the first "/", so an "@" or ":" in the path never reaches the host
    // or the user info.
    std::size_t end = rest.find('/');
    std::string authority = rest.substr(0, end);
    std::string path = end == std::string::npos ? std::string() : rest.substr(end);

    // User info ends at the last "@", as in the web's URL parser.
    if (auto at = authority.rfind('@'); at != std::string::npos) {
      std::string info = authority.substr(0, at);
      authority.erase(0, at + 1);
      // The user info is split at its first ":", so "a:b:c@" gives the user "a" and the password
      // "b:c".
      auto c = info.find(':');
      s.userinfo_user = info.substr(0, c);
      s.userinfo_pass = c == std::string::npos ? std::string() : info.substr(c + 1);
    }
    // Host and port.
    std::string host, port;
    bool has_port = false;
    // A bracketed host keeps its brackets and allows only hex digits, ":" and "." inside them,
    // plus "*" in a pattern. Any text after "]" must be a port.
    if (!authority.empty() && authority[0] == '[') {
      auto close = authority.find(']');
      if (close == std::string::npos) return std::nullopt;
      host = lower(authority.substr(0, close + 1));
      for (char c : host.substr(1, host.size() - 2))
        if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.' && !(pattern && c == '*'))
          return std::nullopt;
      std::string after = authority.substr(close + 1);
      if (!after.empty()) {
        if (after[0] != ':') return std::nullopt;
        has_port = true;
        port = after.substr(1);
      }
    } else {
      // Without brackets the first ":" ends the host, so "h:1:2" gives the port "1:2", which the
      // digit test then refuses.
      auto c = authority.find(':');
      host = lower(authority.substr(0, c));
      if (c != std::string::npos) {
        has_port = true;
        port = authority.substr(c + 1);
      }
      for (char ch : host)
        if (!host_char(ch, pattern)) return std::nullopt;
      // No empty labels: ".example.com", "a..example.com" and "example.com." are refused.
      if (!host.empty() && (host.front() == '.' || host.back() == '.' || host.find("..") != std::string::npos))
        return std::nullopt;
    }
    if (has_port) {
      bool ok = std::all_of(port.begin(), port.end(), [&](char ch) {
        return std::isdigit(static_cast<unsigned char>(ch)) || (pattern && ch == '*');
      });
      if (!ok) return std::nullopt;
      if (!pattern) {
        // At most five digits and a value up to 65535, so "99999" fails. An empty port after ":"
        // stays empty.
        if (port.size() > 5 || (!port.empty() && std::stoul(port) > 65535)) return std::nullopt;
        if (!port.empty()) port = std::to_string(std::stoul(port));  // "0443" is "443"
        if (port == default_port(s.scheme)) port.clear();
      }
      s.port = port;
    }
    // Only special schemes other than file need a host; a pattern may leave it empty.
    if (host.empty() && special && s.scheme != "file" && !pattern) return std::nullopt;
    s.host = host;
    // A pattern without a path leaves it absent, so it matches any path; a URL always gets one,
    // even if it is empty.
    if (!path.empty() || !pattern) s.path = path;
  } else {
    // No authority: special schemes must have one (refusing "https:host" and
    // "https:/host" keeps every reader of the URL agreeing on its host).
    if (special) return std::nullopt;
    if (!rest.empty() || !pattern) s.path = rest;
  }
  if (!pattern && special) {
    // A special-scheme URL reaching here came through the authority branch, which sets path for
    // URLs. An empty path becomes "/" before dot segments are removed.
    if (s.path->empty()) s.path = "/";
    s.path = remove_dot_segments(*s.path);
  }
  return s;
}

bool component_matches(const std::optional<std::string>& pattern, std::string_view value) {
  return !pattern || glob_match(*pattern, value);
}

}  // namespace

// Greedy matching that backtracks only to the most recent "*": on a mismatch, that star takes one
// more character of the text. For "*.com" on "a.com", the "*" records ti 0, then "." fails against
// "a", so the star absorbs "a" and the rest matches.
bool glob_match(std::string_view p, std::string_view t, bool question_mark) {
  std::size_t pi = 0, ti = 0;
  std::size_t star = std::string_view::npos, mark = 0;
  while (ti < t.size()) {
    if (pi < p.size() && p[pi] == '*') {
      star = pi++;
      mark = ti;
    } else if (pi < p.size() && (p[pi] == t[ti] || (question_mark && p[pi] == '?'))) {
      ++pi;
      ++ti;
    } else if (star != std::string_view::npos) {
      pi = star + 1;
      ti = ++mark;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  return pi == p.size();
}

std::optional<UrlParts> parse_url(std::string_view url) {
  auto s = split(url, false);
  if (!s) return std::nullopt;
  UrlParts u;
  u.scheme = s->scheme;
  u.has_authority = s->has_authority;
  u.username = s->userinfo_user.value_or("");
  u.password = s->userinfo_pass.value_or("");
  u.host = s->host.value_or("");
  u.port = s->port.value_or("");
  u.path = s->path.value_or("");
  u.query = s->query;
  u.fragment = s->fragment;
  return u;
}

std::optional<UrlPattern> UrlPattern::parse(std::string_view pattern) {
  auto s = split(pattern, true);
  if (!s) return std::nullopt;
  UrlPattern p;
  p.scheme_ = s->scheme;
  p.has_authority_ = s->has_authority;
  p.username_ = s->userinfo_user;
  p.password_ = s->userinfo_pass;
  p.host_ = s->host;
  p.port_ = s->port;
  p.path_ = s->path;
  p.query_ = s->query;
  p.fragment_ = s->fragment;
  return p;
}

bool UrlPattern::matches(const UrlParts& url) const {
  // The scheme is compared as a glob as well, so "http*" covers both http and https.
  if (!glob_match(scheme_, url.scheme)) return false;
  // User, password, host and port are checked only when the pattern has an authority, so
  // "mailto:*" ignores them.
  if (has_authority_) {
    if (!component_matches(username_, url.username)) return false;
    if (!component_matches(password_, url.password)) return false;
    if (!component_matches(host_, url.host)) return false;
    if (!component_matches(port_, url.port)) return false;
  }
  if (!component_matches(path_, url.path)) return false;
  // A URL without a query is matched as empty text: a pattern query of "*" still matches it, while
  // "x" does not.
  if (query_ && !glob_match(*query_, url.query.value_or(""))) return false;
  if (fragment_ && !glob_match(*fragment_, url.fragment.value_or(""))) return false;
  return true;
}

bool UrlPattern::matches(std::string_view url) const {
  // A URL that parse_url refuses matches no pattern.
  auto parts = parse_url(url);
  return parts && matches(*parts);
}

}  // namespace shell
