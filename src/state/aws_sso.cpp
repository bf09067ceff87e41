/*
 * Gets role credentials for a single sign-on profile. sso_credentials checks the region, then
 * obtains an access token through access_token. That function reads the cached token file named by
 * sso_cache_file_name and, for profiles with a session name, refreshes it through the OIDC token
 * endpoint when it is within 15 minutes of expiry, writing the new token back with replace_file.
 * The token then goes as a header to the portal's role-credentials endpoint, whose answer is
 * parsed. All requests share one Deadline, so time spent refreshing leaves less for the portal.
 */
#include "state/aws_sso.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <random>

#include "shell/json.hpp"
#include "state/aws_sigv4.hpp"
#include "state/aws_sts.hpp"
#include "state/files.hpp"
#include "state/saturating_time.hpp"
#include "state/text.hpp"

namespace state::aws {
namespace {

using Clock = std::chrono::system_clock;
// How long before expiry a session token is refreshed; a token with less time left is refreshed
// though still valid.
constexpr auto kRefreshWindow = std::chrono::minutes(15);

// One refresh at a time in this process, so that two requests do not spend
// the same refresh token.
std::mutex refresh_mutex;

std::string hex(const unsigned char* data, std::size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < size; ++i) {
    out.push_back(kDigits[data[i] >> 4]);
    out.push_back(kDigits[data[i] & 0x0F]);
  }
  return out;
}

std::optional<std::string> text_member(const shell::Json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// An expiration as the token cache writes it: ISO 8601, also with "UTC" for "Z".
std::optional<Clock::time_point> cache_time(const shell::Json& token, const char* key) {
  auto text = text_member(token, key);
  if (!text) return std::nullopt;
  // A trailing "UTC" becomes "Z", so "...T12:00:00UTC" is read like "...T12:00:00Z".
  if (text->ends_with("UTC")) text->replace(text->size() - 3, 3, "Z");
  return parse_aws_time(*text);
}

std::string utc_text(Clock::time_point t) {
  std::time_t seconds = Clock::to_time_t(t);
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

// Replaces `file` at once: the new text goes to a file of its own beside it,
// which is then renamed over it. Owner-only, like the sign-in's own files.
bool replace_file(const std::filesystem::path& file, const std::string& text) {
  // The process id and a random number keep writers working at the same time from picking the same
  // temporary name.
  std::random_device random;
  const std::filesystem::path temporary =
      file.parent_path() / ("." + file.filename().string() + "." + std::to_string(::getpid()) + "." +
                            std::to_string(random()) + ".tmp");
  // O_EXCL refuses an existing file rather than writing through it; mode 0600 keeps the file
  // owner-only.
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // fsync before the rename, so the renamed file holds the full text even after a crash.
  bool ok = write_all(fd, reinterpret_cast<const std::uint8_t*>(text.data()), text.size()).ok() && ::fsync(fd) == 0;
  // close is checked as well, since a deferred write error can surface there.
  ok = ::close(fd) == 0 && ok;
  // A rename within one folder replaces the old file in one step, so readers see either the old
  // text or the new; on any failure the temporary file is removed.
  if (ok && std::rename(temporary.c_str(), file.c_str()) == 0) return true;
  ::unlink(temporary.c_str());
  return false;
}

std::string oidc_url(const SsoProfile& profile, const SsoOptions& options) {
  // An empty endpoint option means the regional default built from sso_region; an override is used
  // as given.
  std::string base = options.oidc_endpoint.empty() ? "https://oidc." + profile.region + ".amazonaws.com/"
                                                   : options.oidc_endpoint;
  // The slash is added only when missing, so both ".../x" and ".../x/" give ".../x/token".
  if (!base.ends_with('/')) base += '/';
  return base + "token";
}

std::string portal_url(const SsoProfile& profile, const SsoOptions& options) {
  std::string base = options.portal_endpoint.empty() ? "https://portal.sso." + profile.region + ".amazonaws.com/"
                                                     : options.portal_endpoint;
  if (!base.ends_with('/')) base += '/';
  // Account id and role name are encoded so that they cannot add or alter query parameters.
  return base + "federation/credentials?account_id=" + uri_encode(profile.account_id) +
         "&role_name=" + uri_encode(profile.role_name);
}

// The error code of a JSON error answer of the sign-in services, if it names one.
std::string error_code(const std::string& body) {
  shell::Json j = shell::Json::parse(body, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return {};
  // The first of these members holding text wins.
  for (const char* key : {"error", "__type", "code"}) {
    if (auto code = text_member(j, key)) return *code;
  }
  return {};
}

// An error code fit for a detail: short printable ASCII without blanks.
bool is_plain_code(const std::string& code) {
  // Only short printable ASCII without blanks passes, so no free text from an answer reaches an
  // error's detail.
  return !code.empty() && code.size() < 100 &&
         std::all_of(code.begin(), code.end(), [](char c) { return c > 0x20 && c < 0x7f; });
}

std::string answered(const char* what, const HttpAnswer& answer) {
  std::string detail = std::string(what) + " answered HTTP " + std::to_string(answer.status);
  if (std::string code = error_code(answer.body); is_plain_code(code)) detail += ": " + code;
  return detail;
}

// A refreshed token in place of `token`, or the reason there is none.
std::variant<shell::Json, CredentialsError> refresh(const shell::Json& token, const SsoProfile& profile,
                                                    const SsoOptions& options, const Deadline& deadline) {
  auto refresh_token = text_member(token, "refreshToken");
  auto client_id = text_member(token, "clientId");
  auto client_secret = text_member(token, "clientSecret");
  auto registration_expiry = cache_time(token, "registrationExpiresAt");
  // Without these members the refresh grant cannot be built; only the refresh token must also be
  // non-empty.
  if (!refresh_token || refresh_token->empty() || !client_id || !client_secret) {
    return CredentialsError::invalid_configuration("the cached single sign-on token cannot be refreshed");
  }
  // A missing or past registration expiry means this client may no longer refresh; only a new
  // sign-in helps.
  if (!registration_expiry || *registration_expiry <= Clock::now()) {
    return CredentialsError::invalid_configuration("the single sign-on client registration has expired");
  }
  shell::Json body = {{"clientId", *client_id},
                      {"clientSecret", *client_secret},
                      {"grantType", "refresh_token"},
                      {"refreshToken", *refresh_token}};
  HttpRequest request;
  request.method = "POST";
  request.url = oidc_url(profile, options);
  request.headers = {{"content-type", "application/json"}, {"accept", "application/json"}};
  request.body = body.dump();
  // The request gets only what is left of the shared deadline.
  request.timeout = deadline.remaining();
  // Taken before sending, so the new expiry counts from before the request and errs on the early
  // side.
  const auto started = Clock::now();
  const HttpResult sent = http_send(request);
  if (const auto* failure = std::get_if<HttpFailure>(&sent)) {
    // The time-out names the Deadline's whole limit, rounded up to seconds, not just the part this
    // request had.
    if (failure->timed_out) return CredentialsError::timed_out(deadline.limit(), "OIDC CreateToken did not answer in time");
    return CredentialsError::provider_error("OIDC CreateToken request failed: " + failure->text);
  }
  return apply_oidc_answer(token, std::get<HttpAnswer>(sent), started);
}

// The access token to use: the cached one, refreshed when it is about to expire.
std::variant<Secret, CredentialsError> access_token(const SsoProfile& profile, const SsoOptions& options,
                                                    const Deadline& deadline) {
  // Session profiles are keyed by session name, the others by start URL.
  const std::filesystem::path file =
      options.cache_folder / sso_cache_file_name(profile.session_name.value_or(profile.start_url));
  std::unique_lock lock(refresh_mutex, std::defer_lock);
  // Only session profiles refresh, so only they take the lock; it is held across the read, the
  // refresh and the write, so a second caller reads the token the first one wrote.
  if (profile.session_name) lock.lock();
  auto text = read_utf8_file(file);
  if (!text) {
    return CredentialsError::invalid_configuration("there is no readable single sign-on token in the cache; sign in again");
  }
  auto read = read_sso_cache(*text);
  if (auto* error = std::get_if<CredentialsError>(&read)) return *error;
  auto& token = std::get<SsoCachedToken>(read);
  const bool expired = token.expires_at <= Clock::now();
  // saturating_sub is used so an expiry near the clock's lower end cannot wrap.
  if (profile.session_name && saturating_sub(token.expires_at, kRefreshWindow) <= Clock::now()) {
    auto refreshed = refresh(token.members, profile, options, deadline);
    if (auto* fresh = std::get_if<shell::Json>(&refreshed)) {
      // A cache that cannot be written costs only a refresh next time.
      replace_file(file, fresh->dump(2) + "\n");
      // apply_oidc_answer always sets accessToken to a string, so this get cannot throw.
      return Secret((*fresh)["accessToken"].get<std::string>());
    }
    // A token that is still valid but failed to refresh is used as it is; the refresh error
    // matters only once the token has expired.
    if (expired) {
      auto& error = std::get<CredentialsError>(refreshed);
      // A time-out is passed on unchanged so that callers still see the TimedOut kind.
      if (error.kind() == CredentialsError::Kind::TimedOut) return error;
      return CredentialsError::invalid_configuration("the single sign-on token has expired and could not be refreshed (" +
                                                     error.detail() + ")");
    }
  }
  if (expired) return CredentialsError::invalid_configuration("the single sign-on token has expired; sign in again");
  return std::move(token.access_token);
}

}  // namespace

std::variant<SsoCachedToken, CredentialsError> read_sso_cache(std::string_view text) {
  // With exceptions off, text that is not JSON yields a discarded value instead of throwing.
  shell::Json j = shell::Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded() || !j.is_object()) {
    return CredentialsError::invalid_configuration("there is no readable single sign-on token in the cache; sign in again");
  }
  auto access = text_member(j, "accessToken");
  auto expiry = cache_time(j, "expiresAt");
  if (!access || access->empty() || !expiry) {
    return CredentialsError::invalid_configuration("the cached single sign-on token is incomplete");
  }
  // The whole parsed object is kept so that a refresh can carry its other members forward.
  return SsoCachedToken{std::move(j), Secret(std::move(*access)), *expiry};
}

std::variant<shell::Json, CredentialsError> apply_oidc_answer(const shell::Json& cached, const HttpAnswer& answer,
                                                              Clock::time_point started) {
  // Any status but 200 is a configuration error, since a refused refresh calls for a new sign-in.
  if (answer.status != 200) return CredentialsError::invalid_configuration(answered("OIDC CreateToken", answer));
  shell::Json j = shell::Json::parse(answer.body, nullptr, false);
  // j is discarded when the body is not JSON; the is_object checks keep the lookups off such
  // values.
  auto access_token = j.is_object() ? text_member(j, "accessToken") : std::nullopt;
  auto expires_in = j.is_object() ? j.find("expiresIn") : j.end();
  if (!access_token || access_token->empty() || expires_in == j.end() || !expires_in->is_number_integer()) {
    return CredentialsError::provider_error("OIDC CreateToken answered no token");
  }
  // It is to travel as a header: a token no header can carry is not kept.
  if (header_refusal("x-amz-sso_bearer_token", *access_token)) {
    // The same check http_send makes before sending, run here so such a token is never written to
    // the cache.
    return CredentialsError::provider_error("OIDC CreateToken answered a token that holds a line break or a NUL character");
  }
  // An unsigned number beyond the signed range is as good as never expiring.
  const long long seconds =
      expires_in->is_number_unsigned() && expires_in->get<std::uint64_t>() > std::uint64_t(LLONG_MAX)
          ? LLONG_MAX
          : expires_in->get<long long>();
  // Zero is accepted and gives a token that expires at started.
  if (seconds < 0) return CredentialsError::provider_error("OIDC CreateToken answered a negative expiresIn");
  // A copy of the cached object: clientId, clientSecret, the registration expiry and any other
  // members stay, and only the token, its expiry and a new refresh token change.
  shell::Json refreshed = cached;
  refreshed["accessToken"] = *access_token;
  refreshed["expiresAt"] = utc_text(saturating_add(started, std::chrono::seconds(seconds)));
  // An answer without a new refresh token keeps the old one.
  if (auto new_refresh_token = text_member(j, "refreshToken"); new_refresh_token && !new_refresh_token->empty()) {
    refreshed["refreshToken"] = *new_refresh_token;
  }
  return refreshed;
}

std::string sso_cache_file_name(const std::string& session_or_start_url) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  // SHA-1 gives 20 bytes, so the name is 40 lower-case hex digits followed by ".json".
  EVP_Digest(session_or_start_url.data(), session_or_start_url.size(), digest, &size, EVP_sha1(), nullptr);
  return hex(digest, size) + ".json";
}

CredentialsResult sso_credentials(const SsoProfile& profile, const SsoOptions& options, const Deadline& deadline) {
  // Checked before the region is built into a host name in portal_url.
  if (!is_valid_region(profile.region)) {
    return CredentialsError::invalid_configuration("sso_region is not a valid region");
  }
  auto token = access_token(profile, options, deadline);
  if (auto* error = std::get_if<CredentialsError>(&token)) return *error;

  HttpRequest request;
  request.url = portal_url(profile, options);
  // A token holding CR, LF or NUL is refused by http_send, and nothing is sent.
  request.headers = {{"x-amz-sso_bearer_token", std::get<Secret>(token).reveal()}, {"accept", "application/json"}};
  request.timeout = deadline.remaining();
  const HttpResult sent = http_send(request);
  if (const auto* failure = std::get_if<HttpFailure>(&sent)) {
    if (failure->timed_out) {
      return CredentialsError::timed_out(deadline.limit(), "single sign-on GetRoleCredentials did not answer in time");
    }
    return CredentialsError::provider_error("single sign-on GetRoleCredentials request failed: " + failure->text);
  }
  const auto& answer = std::get<HttpAnswer>(sent);
  // Other failing statuses are provider errors; only 401 and 403 point at the sign-in.
  if (answer.status == 401 || answer.status == 403) {
    // The portal refuses the token: the sign-in has ended or was revoked.
    return CredentialsError::invalid_configuration(answered("single sign-on GetRoleCredentials", answer));
  }
  if (answer.status != 200) return CredentialsError::provider_error(answered("single sign-on GetRoleCredentials", answer));

  shell::Json j = shell::Json::parse(answer.body, nullptr, false);
  // A body that is not JSON, or lacks an object under roleCredentials, gives no credentials.
  auto role = j.is_object() ? j.find("roleCredentials") : j.end();
  if (role == j.end() || !role->is_object()) {
    return CredentialsError::provider_error("single sign-on GetRoleCredentials answered no credentials");
  }
  auto key = text_member(*role, "accessKeyId");
  auto secret = text_member(*role, "secretAccessKey");
  if (!key || key->empty() || !secret || secret->empty()) {
    return CredentialsError::provider_error("single sign-on GetRoleCredentials answered no credentials");
  }
  Credentials out;
  out.access_key_id = std::move(*key);
  out.secret_access_key = Secret(std::move(*secret));
  if (auto session_token = text_member(*role, "sessionToken"); session_token && !session_token->empty()) {
    out.session_token = Secret(std::move(*session_token));
  }
  // A missing or non-number expiration leaves expiry empty.
  if (auto expiration = role->find("expiration"); expiration != role->end() && expiration->is_number()) {
    // Milliseconds since the epoch; out of the clock's range means never.
    const double ms = expiration->get<double>();
    const double max_ms = 9.2e12;  // the clock ends in 2262
    // Zero or negative becomes kLongAgo; values in range are cut to whole milliseconds.
    out.expiry = ms >= max_ms ? Clock::time_point::max()
                              : ms <= 0 ? kLongAgo
                                        : Clock::time_point(std::chrono::duration_cast<Clock::duration>(
                                              std::chrono::milliseconds(static_cast<long long>(ms))));
  }
  out.provider_name = "SSO";
  return out;
}

}  // namespace state::aws
