#pragma once
// Single sign-on credentials: the access token that a sign-in left in the
// token cache, refreshed when it is about to expire, exchanged at the portal
// for a role's credentials.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "shell/json.hpp"
#include "state/aws_credentials.hpp"
#include "state/aws_http.hpp"

namespace state::aws {

struct SsoProfile {
  std::string start_url;
  std::string region;  // of the sign-in service and the portal
  std::string account_id;
  std::string role_name;
  // The profile's sso_session; nothing for the legacy form, whose settings
  // stand in the profile itself and whose token is never refreshed.
  std::optional<std::string> session_name;
};

struct SsoOptions {
  std::filesystem::path cache_folder;  // ~/.aws/sso/cache
  std::string oidc_endpoint;           // empty: https://oidc.REGION.amazonaws.com
  std::string portal_endpoint;         // empty: https://portal.sso.REGION.amazonaws.com
};

// The token cache's file for a session name (or, in the legacy form, a start
// URL): the SHA-1 of the text in hexadecimal, with ".json".
std::string sso_cache_file_name(const std::string& session_or_start_url);

// A token of the cache, read from the file's text.
struct SsoCachedToken {
  shell::Json members;  // the whole object: a refresh keeps what it does not replace
  Secret access_token;  // never empty
  std::chrono::system_clock::time_point expires_at;
};

// The token in a cache file's text: a JSON object with a non-empty text
// accessToken and an ISO 8601 expiresAt (also with "UTC" for "Z"). Anything
// else is an invalid configuration whose detail quotes nothing of the text.
std::variant<SsoCachedToken, CredentialsError> read_sso_cache(std::string_view text);

// The cached token (`cached`, the file's whole object) refreshed by an OIDC
// CreateToken answer that arrived for a request sent at `started`: accessToken
// and expiresAt replaced (started + expiresIn, held to the clock's range), and
// refreshToken when the answer rotates it. An answer other than 200, without
// a usable token (empty, or holding CR, LF or NUL, which no header can carry)
// or with a negative or missing integer expiresIn gives an error, and the
// cache is to stay as it was.
std::variant<shell::Json, CredentialsError> apply_oidc_answer(const shell::Json& cached, const HttpAnswer& answer,
                                                              std::chrono::system_clock::time_point started);

// The role's credentials, provider name "SSO".
//
// The cached token (JSON: accessToken, expiresAt, and for a refresh
// refreshToken, clientId, clientSecret, registrationExpiresAt) is refreshed
// through the OIDC CreateToken refresh grant when fewer than 15 minutes are
// left and the profile names an sso_session; the refreshed token replaces the
// cache file at once (a new file renamed over it), keeping its other members.
// A token that is missing, unreadable or expired and cannot be refreshed, or
// that the portal refuses, leaves the provider not properly configured.
CredentialsResult sso_credentials(const SsoProfile& profile, const SsoOptions& options, const Deadline& deadline);

}  // namespace state::aws
