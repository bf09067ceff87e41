/*
 * Fetches credentials from a container credentials endpoint and checks which full URLs may be
 * asked. container_credentials builds the URL from the relative or the full URI and attaches an
 * optional authorization token. It then sends one direct HTTP request, limited by what remains of
 * the shared deadline, and turns the JSON answer into Credentials. is_allowed_container_url parses
 * the URL with libcurl and hands its host to is_allowed_host. Only an unconfigured endpoint gives
 * "not loaded"; every later failure is an invalid-configuration, timeout or provider error.
 */
#include "state/aws_container.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "shell/json.hpp"
#include "state/text.hpp"

namespace state::aws {
namespace {

// Releases the libcurl URL handle when the unique_ptr leaves scope, early returns included.
struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// Owns a string that libcurl allocated; curl_free accepts null, so a part that was never filled
// needs no check.
struct CurlText {
  char* text = nullptr;
  ~CurlText() { curl_free(text); }
};

// A member that is absent or not a string counts as missing instead of failing the whole answer.
std::optional<std::string> text_member(const shell::Json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

bool is_allowed_host(std::string host) {
  if (host == "localhost" || host == "169.254.170.2" || host == "169.254.170.23") return true;
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  // libcurl hands an IPv6 host back in brackets; they are removed so that inet_pton can read it.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  in6_addr v6{};
  if (inet_pton(AF_INET6, host.c_str(), &v6) != 1) return false;
  in6_addr container{};
  inet_pton(AF_INET6, "fd00:ec2::23", &container);
  // Only ::1 or the exact container address passes; a host name other than "localhost" fails both
  // parses and is refused.
  return IN6_IS_ADDR_LOOPBACK(&v6) || std::memcmp(&v6, &container, sizeof v6) == 0;
}

std::optional<std::string> read_token_file(const std::string& path) {
  auto text = read_utf8_file(path);
  if (!text) return std::nullopt;
  while (!text->empty() && std::strchr(" \t\r\n", text->back()) != nullptr) text->pop_back();
  return text;
}

}  // namespace

bool is_allowed_container_url(const std::string& url) {
  std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
  // A URL that libcurl cannot parse is refused.
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return false;
  CurlText scheme, host;
  curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme.text, 0);
  curl_url_get(parsed.get(), CURLUPART_HOST, &host.text, 0);
  // A URL with no scheme or no host is refused.
  if (!scheme.text || !host.text) return false;
  const std::string s = scheme.text;
  return (s == "http" || s == "https") && is_allowed_host(host.text);
}

CredentialsResult container_credentials(const ContainerSettings& settings, const Deadline& deadline) {
  if (!settings.configured()) return CredentialsError::not_loaded("no container endpoint in the environment");
  std::string url;
  // A relative URI wins even when a full one is also set, and only its leading slash is checked,
  // since its base is fixed.
  if (settings.relative_uri) {
    if (!settings.relative_uri->starts_with('/')) {
      return CredentialsError::invalid_configuration("AWS_CONTAINER_CREDENTIALS_RELATIVE_URI does not begin with /");
    }
    url = settings.relative_base + *settings.relative_uri;
  } else {
    if (!is_allowed_container_url(*settings.full_uri)) {
      return CredentialsError::invalid_configuration(
          "AWS_CONTAINER_CREDENTIALS_FULL_URI names neither a loopback address nor a container host");
    }
    url = *settings.full_uri;
  }

  HttpRequest request;
  request.url = url;
  request.direct = true;
  // The request may take only what is left of the resolution's shared limit.
  request.timeout = deadline.remaining();
  request.headers = {{"accept", "application/json"}};
  std::optional<std::string> token;
  // A token file takes precedence over the token variable; a file that cannot be read stops here
  // instead of falling back to the variable.
  if (settings.token_file) {
    token = read_token_file(*settings.token_file);
    if (!token) return CredentialsError::invalid_configuration("AWS_CONTAINER_AUTHORIZATION_TOKEN_FILE cannot be read");
  } else if (settings.authorization_token) {
    token = settings.authorization_token;
  }
  if (token) {
    // The three-character view includes the NUL, so a CR, LF or NUL anywhere in the token is
    // refused and cannot break the header.
    if (token->find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
      return CredentialsError::invalid_configuration("the container authorization token holds a line break");
    }
    request.headers.emplace_back("authorization", *token);
  }

  const HttpResult sent = http_send(request);
  if (const auto* failure = std::get_if<HttpFailure>(&sent)) {
    // The error reports the whole limit, not what was left when this request began.
    if (failure->timed_out) return CredentialsError::timed_out(deadline.limit(), "the container endpoint did not answer in time");
    return CredentialsError::provider_error("the container endpoint could not be reached: " + failure->text);
  }
  const auto& answer = std::get<HttpAnswer>(sent);
  if (answer.status != 200) {
    return CredentialsError::provider_error("the container endpoint answered HTTP " + std::to_string(answer.status));
  }
  shell::Json j = shell::Json::parse(answer.body, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return CredentialsError::provider_error("the container endpoint answered no JSON object");
  auto key = text_member(j, "AccessKeyId");
  auto secret = text_member(j, "SecretAccessKey");
  // Both keys must be present and non-empty, while an empty Token or Expiration below is treated
  // as absent.
  if (!key || key->empty() || !secret || secret->empty()) {
    return CredentialsError::provider_error("the container endpoint answered no credentials");
  }
  Credentials out;
  out.access_key_id = std::move(*key);
  out.secret_access_key = Secret(std::move(*secret));
  if (auto session_token = text_member(j, "Token"); session_token && !session_token->empty()) {
    out.session_token = Secret(std::move(*session_token));
  }
  if (auto expiration = text_member(j, "Expiration"); expiration && !expiration->empty()) {
    out.expiry = parse_aws_time(*expiration);
    // An Expiration that is present but cannot be read fails the source instead of dropping the
    // expiry.
    if (!out.expiry) return CredentialsError::provider_error("the container endpoint answered an unreadable Expiration");
  }
  out.provider_name = "EcsContainer";
  return out;
}

}  // namespace state::aws
