// The credential kinds of the default chain against local fake servers: web
// identity, single sign-on (with its token cache and refresh), container
// credentials, role chaining through each of them, the shared time limit, and
// expirations outside the clock's range.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <string>

#include "aws_home.hpp"
#include "fake_http_server.hpp"
#include "shell/json.hpp"
#include "state/aws_config.hpp"
#include "state/aws_container.hpp"
#include "state/aws_process.hpp"
#include "state/aws_sso.hpp"
#include "state/environment.hpp"

namespace {

using namespace std::chrono_literals;
using state::Secret;
using state::aws::Credentials;
using state::aws::CredentialsError;
using state::aws::CredentialsResult;
using Kind = state::aws::CredentialsError::Kind;
using Clock = std::chrono::system_clock;
using state_test::Env;
using state_test::FakeHttpServer;
using state_test::Home;
using state_test::TempFolder;
using state_test::write_text;
using Request = FakeHttpServer::Request;
using Response = FakeHttpServer::Response;

// Each of these returns a pointer into the result, or null for the other alternative. In "<<
// *failed(result)" after ASSERT_TRUE(ok(result)), gtest only evaluates the stream when the
// assertion fails, and then failed is not null.
const Credentials* ok(const CredentialsResult& r) { return std::get_if<Credentials>(&r); }
const CredentialsError* failed(const CredentialsResult& r) { return std::get_if<CredentialsError>(&r); }

// Formats a time as UTC with whole seconds, the form the SSO cache uses. Sub-second parts are
// dropped: one second after the epoch gives "1970-01-01T00:00:01Z".
std::string utc_text(Clock::time_point t) {
  std::time_t seconds = Clock::to_time_t(t);
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

// Returns a form field's raw, still-encoded value, or empty if the field is absent. For
// "Action=X&RoleArn=Y" and "RoleArn", "&RoleArn=" is found at 8. Skipping the '&' and the
// 8-character key gives 17, and the value runs to the next '&' or, as here, to the end: "Y".
std::string form_value(const std::string& body, const std::string& name) {
  const std::string key = name + "=";
  std::size_t at = body.starts_with(key) ? 0 : body.find("&" + key);
  if (at == std::string::npos) return {};
  // The match is either at the very start, where nothing is skipped, or at an '&', which has to be
  // stepped over.
  if (at > 0 || !body.starts_with(key)) at += 1;
  at += key.size();
  return body.substr(at, body.find('&', at) - at);
}

// An STS-shaped answer whose key id is the given one. The secret and token are derived from it, so
// a test can tell which answer signed a later request.
std::string web_identity_answer(const std::string& key) {
  return "<AssumeRoleWithWebIdentityResponse xmlns=\"https://sts.amazonaws.com/doc/2011-06-15/\">"
         "<AssumeRoleWithWebIdentityResult><Credentials>"
         "<AccessKeyId>" + key + "</AccessKeyId><SecretAccessKey>secret-of-" + key + "</SecretAccessKey>"
         "<SessionToken>token-of-" + key + "</SessionToken><Expiration>2099-01-01T00:00:00Z</Expiration>"
         "</Credentials></AssumeRoleWithWebIdentityResult></AssumeRoleWithWebIdentityResponse>";
}

// Has the same derived secret and token as the web identity answer, under the AssumeRole element
// names.
std::string assume_role_answer(const std::string& key) {
  return "<AssumeRoleResponse><AssumeRoleResult><Credentials>"
         "<AccessKeyId>" + key + "</AccessKeyId><SecretAccessKey>secret-of-" + key + "</SecretAccessKey>"
         "<SessionToken>token-of-" + key + "</SessionToken><Expiration>2099-01-01T00:00:00Z</Expiration>"
         "</Credentials></AssumeRoleResult></AssumeRoleResponse>";
}

// The portal's JSON answer; its expiration is in milliseconds since the epoch. The SSO test
// compares the resolved expiry with the default value.
std::string role_credentials(const std::string& key, long long expiration_ms = 4070908800000) {
  return shell::Json{{"roleCredentials",
                      {{"accessKeyId", key},
                       {"secretAccessKey", "secret-of-" + key},
                       {"sessionToken", "token-of-" + key},
                       {"expiration", expiration_ms}}}}
      .dump();
}

// One server for every service: STS by its Action, the OIDC token path, the
// portal's credentials path and a container path. Counts what it answered.
struct FakeAws {
  // Incremented from inside the server's handler.
  std::atomic<int> issued{0};
  // The defaults issue a refreshed access token valid for 3600 seconds, along with a rotated
  // refresh token. Tests replace oidc or portal before resolving to give other answers.
  std::function<Response(const Request&)> oidc = [](const Request&) {
    return Response{200, R"({"accessToken":"refreshed-access","expiresIn":3600,"refreshToken":"rotated-refresh","tokenType":"Bearer"})"};
  };
  std::function<Response(const Request&)> portal = [this](const Request&) {
    return Response{200, role_credentials("ASIASSO" + std::to_string(++issued))};
  };
  // Declared after issued, oidc and portal. Members are built in declaration order, so everything
  // the handler uses exists before the server can answer.
  FakeHttpServer server{[this](const Request& r) {
    if (r.path == "/token") return oidc(r);
    if (r.path.starts_with("/federation/credentials")) return portal(r);
    if (r.path.starts_with("/container")) {
      return Response{200, R"({"AccessKeyId":"ASIACONT","SecretAccessKey":"secret-of-ASIACONT","Token":"token-of-ASIACONT","Expiration":"2099-01-01T00:00:00Z"})"};
    }
    const std::string action = form_value(r.body, "Action");
    if (action == "AssumeRoleWithWebIdentity") return Response{200, web_identity_answer("ASIAWEB" + std::to_string(++issued))};
    if (action == "AssumeRole") return Response{200, assume_role_answer("ASIAROLE" + std::to_string(++issued))};
    // A form Action that is neither role call gets 400.
    return Response{400, "unknown"};
  }};

  // Points STS, OIDC and the portal at this one server. Container relative URIs are joined to its
  // plain http host.
  state::aws::ResolverOptions point(state::aws::ResolverOptions o) const {
    o.sts_endpoint = server.url();
    o.oidc_endpoint = server.url();
    o.portal_endpoint = server.url();
    o.container_base = "http://" + server.host();
    return o;
  }
  std::vector<Request> requests() const { return server.requests(); }
};

// Builds the default chain for the profile and region "eu-west-1", then asks it once. nullopt
// means no profile is named, which the environment-only tests rely on.
CredentialsResult resolve(const std::optional<std::string>& profile, const state::aws::ResolverOptions& options) {
  return state::aws::default_credentials_chain(profile, "eu-west-1", options)->provide_credentials();
}

// ------------------------------------------------------------------ web identity

TEST(WebIdentity, FromTheEnvironmentAsksStsUnsigned) {
  FakeAws aws;
  Home home("", "");
  // The file's content is sent as it stands in the WebIdentityToken field.
  write_text(home.dir / "token", "eyJ-the-web-identity-token");
  auto options = aws.point(home.options({{"AWS_WEB_IDENTITY_TOKEN_FILE", (home.dir / "token").string()},
                                         {"AWS_ROLE_ARN", "arn:aws:iam::123456789012:role/Web"},
                                         {"AWS_ROLE_SESSION_NAME", "pod-1"}}));
  auto result = resolve(std::nullopt, options);
  ASSERT_TRUE(ok(result)) << *failed(result);
  EXPECT_EQ(ok(result)->access_key_id, "ASIAWEB1");
  EXPECT_TRUE(ok(result)->secret_access_key == Secret("secret-of-ASIAWEB1"));
  EXPECT_TRUE(ok(result)->session_token == Secret("token-of-ASIAWEB1"));
  EXPECT_EQ(ok(result)->provider_name, "AssumeRoleWithWebIdentity");
  auto requests = aws.requests();
  ASSERT_EQ(requests.size(), 1u);
  // The role ARN is percent-encoded, ':' as %3A and '/' as %2F. The session name comes from
  // AWS_ROLE_SESSION_NAME.
  EXPECT_EQ(requests[0].body,
            "Action=AssumeRoleWithWebIdentity&Version=2011-06-15&RoleArn=arn%3Aaws%3Aiam%3A%3A123456789012%3Arole%2FWeb"
            "&RoleSessionName=pod-1&WebIdentityToken=eyJ-the-web-identity-token");
  EXPECT_EQ(requests[0].headers.count("authorization"), 0u) << "the request is not signed";
}

TEST(WebIdentity, FromTheProfileAndNotFromTheEnvironmentWhenTheProfileIsNamed) {
  FakeAws aws;
  Home home("", "");
  // The environment points at a token file that does not exist, so the call could only succeed by
  // using the profile's settings.
  write_text(home.dir / "token", "profile-token");
  write_text(home.dir.path() / ".aws" / "config", "[profile web]\nweb_identity_token_file = " +
                                                      (home.dir / "token").string() +
                                                      "\nrole_arn = arn:aws:iam::1:role/FromProfile\n");
  auto options = aws.point(home.options({{"AWS_WEB_IDENTITY_TOKEN_FILE", "/nonexistent/env-token"},
                                         {"AWS_ROLE_ARN", "arn:aws:iam::1:role/FromEnv"}}));
  auto result = resolve("web", options);
  ASSERT_TRUE(ok(result)) << *failed(result);
  const std::string body = aws.requests().at(0).body;
  EXPECT_EQ(form_value(body, "RoleArn"), "arn%3Aaws%3Aiam%3A%3A1%3Arole%2FFromProfile");
  EXPECT_EQ(form_value(body, "WebIdentityToken"), "profile-token");
  // The profile sets no session name, so a generated one with this prefix is sent.
  EXPECT_TRUE(form_value(body, "RoleSessionName").starts_with("pellmoran-aws-"));
}

// One failing web identity setup. The case holds the config, the answer the fake STS returns, the
// expected error kind and a text the detail must contain.
struct WebIdentityFailureCase {
  const char* label;
  std::string config;  // {token} stands for the token file's path
  Response sts;
  Kind kind;
  std::string detail_part;
  friend void PrintTo(const WebIdentityFailureCase& c, std::ostream* os) { *os << c.label; }
};

class WebIdentityFailure : public testing::TestWithParam<WebIdentityFailureCase> {};

// The token file holds "TOPSECRET-TOKEN". The "refused" case has STS echo it in its message, and
// it still must not reach the detail.
TEST_P(WebIdentityFailure, GivesItsKindAndNeverTheToken) {
  const auto& c = GetParam();
  FakeHttpServer sts([&](const Request&) { return c.sts; });
  Home home("", "");
  write_text(home.dir / "token", "TOPSECRET-TOKEN");
  std::string config = c.config;
  // 7 is the length of "{token}", which is replaced by the token file's real path.
  if (auto at = config.find("{token}"); at != std::string::npos) config.replace(at, 7, (home.dir / "token").string());
  write_text(home.dir.path() / ".aws" / "config", config);
  auto options = home.options();
  options.sts_endpoint = sts.url();
  auto result = resolve("web", options);
  ASSERT_TRUE(failed(result));
  EXPECT_EQ(failed(result)->kind(), c.kind) << *failed(result);
  EXPECT_NE(failed(result)->detail().find(c.detail_part), std::string::npos) << failed(result)->detail();
  EXPECT_EQ(failed(result)->detail().find("TOPSECRET"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WebIdentityFailure,
    testing::Values(
        WebIdentityFailureCase{"no_role", "[profile web]\nweb_identity_token_file = {token}\n", {200, ""},
                               Kind::InvalidConfiguration, "without a role_arn"},
        WebIdentityFailureCase{"missing_token_file",
                               "[profile web]\nweb_identity_token_file = /nonexistent/t\nrole_arn = arn:aws:iam::1:role/W\n",
                               {200, ""}, Kind::ProviderError, "cannot be read"},
        WebIdentityFailureCase{"refused",
                               "[profile web]\nweb_identity_token_file = {token}\nrole_arn = arn:aws:iam::1:role/W\n",
                               {400,
                                "<ErrorResponse><Error><Code>InvalidIdentityToken</Code><Message>Token "
                                "TOPSECRET-TOKEN is not valid</Message></Error></ErrorResponse>"},
                               Kind::ProviderError, "InvalidIdentityToken"}),
    [](const auto& info) { return std::string(info.param.label); });

// ------------------------------------------------------------------ single sign-on

const char* kSessionConfig =
    "[profile sso]\nsso_session = my-sso\nsso_account_id = 123456789012\nsso_role_name = ReadOnly\nregion = eu-west-1\n"
    "[sso-session my-sso]\nsso_start_url = https://my-sso-portal.awsapps.com/start\nsso_region = us-east-1\n"
    "sso_registration_scopes = sso:account:access\n";
// The older form, with the start URL and region in the profile itself and no sso-session section.
const char* kLegacyConfig =
    "[profile sso]\nsso_start_url = https://my-sso-portal.awsapps.com/start\nsso_region = us-east-1\n"
    "sso_account_id = 123456789012\nsso_role_name = ReadOnly\n";
const char* kSessionCacheFile = "0ad374308c5a4e22f723adf10145eafad7c4031c.json";  // SHA-1 of "my-sso"
const char* kLegacyCacheFile = "c7aaaf71fcc8777ae2475525ed049d39fe16c484.json";   // SHA-1 of the start URL

// A cache entry that expires expires_in from now, to the second. The "note" field is unknown to
// the code and lets tests check that a refresh keeps it. A refreshable token also carries a
// refresh token and a client registration valid for 30 more days.
shell::Json sso_token(Clock::duration expires_in, bool refreshable = true) {
  shell::Json token = {{"startUrl", "https://my-sso-portal.awsapps.com/start"},
                       {"region", "us-east-1"},
                       {"accessToken", "cached-access"},
                       {"expiresAt", utc_text(Clock::now() + expires_in)},
                       {"note", "kept as it is"}};
  if (refreshable) {
    token["refreshToken"] = "cached-refresh";
    token["clientId"] = "client-1";
    token["clientSecret"] = "client-secret-1";
    token["registrationExpiresAt"] = utc_text(Clock::now() + 24h * 30);
  }
  return token;
}

// The cache folder may not exist yet in a fresh Home.
void write_cache(const Home& home, const char* file, const shell::Json& token) {
  std::filesystem::create_directories(home.sso_cache());
  write_text(home.sso_cache() / file, token.dump());
}

// A missing file reads as JSON null, so comparisons fail cleanly instead of throwing.
shell::Json read_cache(const Home& home, const char* file) {
  return shell::Json::parse(state_test::read_text(home.sso_cache() / file).value_or("null"));
}

TEST(SingleSignOn, CacheFilesAreNamedByTheSha1OfTheSessionOrStartUrl) {
  EXPECT_EQ(state::aws::sso_cache_file_name("my-sso"), kSessionCacheFile);
  EXPECT_EQ(state::aws::sso_cache_file_name("https://my-sso-portal.awsapps.com/start"), kLegacyCacheFile);
}

// Both the session form and the older start-URL form must find their own cache file and make one
// portal call each.
TEST(SingleSignOn, AValidCachedTokenIsExchangedAtThePortal) {
  for (const auto& [config, file] : {std::pair{kSessionConfig, kSessionCacheFile}, std::pair{kLegacyConfig, kLegacyCacheFile}}) {
    FakeAws aws;
    Home home("", config);
    write_cache(home, file, sso_token(1h));
    auto result = resolve("sso", aws.point(home.options()));
    ASSERT_TRUE(ok(result)) << *failed(result);
    EXPECT_EQ(ok(result)->access_key_id, "ASIASSO1");
    EXPECT_TRUE(ok(result)->secret_access_key == Secret("secret-of-ASIASSO1"));
    EXPECT_TRUE(ok(result)->session_token == Secret("token-of-ASIASSO1"));
    EXPECT_EQ(ok(result)->expiry, Clock::time_point(std::chrono::milliseconds(4070908800000)));
    EXPECT_EQ(ok(result)->provider_name, "SSO");
    auto requests = aws.requests();
    // A token with an hour left is used as it is, without a refresh.
    ASSERT_EQ(requests.size(), 1u) << "no refresh for a token with an hour left";
    EXPECT_EQ(requests[0].method, "GET");
    // The account and role go into the query string. The cached access token goes in the bearer
    // header.
    EXPECT_EQ(requests[0].path, "/federation/credentials?account_id=123456789012&role_name=ReadOnly");
    EXPECT_EQ(requests[0].headers["x-amz-sso_bearer_token"], "cached-access");
  }
}

// An expired token leads to a refresh POST to /token first, then the portal call with the new
// token.
TEST(SingleSignOn, AnExpiredTokenIsRefreshedAndTheCacheReplacedAtOnce) {
  FakeAws aws;
  Home home("", kSessionConfig);
  write_cache(home, kSessionCacheFile, sso_token(-1h));
  const auto before = Clock::now();
  auto result = resolve("sso", aws.point(home.options()));
  ASSERT_TRUE(ok(result)) << *failed(result);
  auto requests = aws.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path, "/token");
  EXPECT_EQ(shell::Json::parse(requests[0].body),
            (shell::Json{{"clientId", "client-1"},
                         {"clientSecret", "client-secret-1"},
                         {"grantType", "refresh_token"},
                         {"refreshToken", "cached-refresh"}}));
  EXPECT_EQ(requests[1].headers["x-amz-sso_bearer_token"], "refreshed-access");

  // The rewritten cache takes the new access and refresh tokens and keeps every other field,
  // including the unknown "note".
  shell::Json cached = read_cache(home, kSessionCacheFile);
  EXPECT_EQ(cached["accessToken"], "refreshed-access");
  EXPECT_EQ(cached["refreshToken"], "rotated-refresh");
  EXPECT_EQ(cached["note"], "kept as it is");
  EXPECT_EQ(cached["clientSecret"], "client-secret-1");
  auto expires = state::aws::parse_aws_time(cached["expiresAt"].get<std::string>());
  ASSERT_TRUE(expires);
  // utc_text drops sub-seconds, so the lower bound floors the start time to whole seconds before
  // adding the 3600 s lifetime.
  EXPECT_GE(*expires, std::chrono::floor<std::chrono::seconds>(before) + 1h);
  EXPECT_LE(*expires, Clock::now() + 1h);
  struct stat info {};
  ASSERT_EQ(::stat((home.sso_cache() / kSessionCacheFile).c_str(), &info), 0);
  // The cache file is written readable by its owner only.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // Exactly one file in the folder: the rewrite leaves no second file behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home.sso_cache()), {}), 1) << "no file left beside it";
}

// Ten minutes left is treated as close enough to expiry to refresh. A refused refresh still falls
// back to the cached token, which is still valid and stays in the cache unchanged.
TEST(SingleSignOn, ATokenAboutToExpireIsRefreshedButStillUsedWhenTheRefreshFails) {
  FakeAws aws;
  aws.oidc = [](const Request&) { return Response{400, R"({"error":"invalid_grant","error_description":"no"})"}; };
  Home home("", kSessionConfig);
  write_cache(home, kSessionCacheFile, sso_token(10min));
  auto result = resolve("sso", aws.point(home.options()));
  ASSERT_TRUE(ok(result)) << *failed(result);
  auto requests = aws.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, "/token");
  EXPECT_EQ(requests[1].headers["x-amz-sso_bearer_token"], "cached-access");
  EXPECT_EQ(read_cache(home, kSessionCacheFile)["accessToken"], "cached-access");
}

// One SSO setup that must fail. It holds the cache entry, or nothing, the answers of the token
// endpoint and the portal, and how many requests may reach the server.
struct SsoFailureCase {
  const char* label;
  std::string config;
  std::optional<shell::Json> token;  // nothing: no cache file
  const char* file;
  Response oidc;
  Response portal;
  std::size_t requests;
  std::string detail_part;
  friend void PrintTo(const SsoFailureCase& c, std::ostream* os) { *os << c.label; }
};

class SingleSignOnFailure : public testing::TestWithParam<SsoFailureCase> {};

// Each of these is "the credentials provider was not properly configured"
// (sign in again), never a crash, and leaves the cache as it was.
TEST_P(SingleSignOnFailure, IsNotProperlyConfigured) {
  const auto& c = GetParam();
  FakeAws aws;
  aws.oidc = [&](const Request&) { return c.oidc; };
  aws.portal = [&](const Request&) { return c.portal; };
  Home home("", c.config);
  if (c.token) write_cache(home, c.file, *c.token);
  auto result = resolve("sso", aws.point(home.options()));
  ASSERT_TRUE(failed(result));
  EXPECT_EQ(failed(result)->kind(), Kind::InvalidConfiguration) << *failed(result);
  EXPECT_EQ(failed(result)->text(), "the credentials provider was not properly configured");
  EXPECT_NE(failed(result)->detail().find(c.detail_part), std::string::npos) << failed(result)->detail();
  // None of the cached secrets may show in the detail, not even when the server's error text
  // quotes one, as kRefused does.
  for (const char* secret : {"cached-access", "cached-refresh", "client-secret"}) {
    EXPECT_EQ(failed(result)->detail().find(secret), std::string::npos) << secret;
  }
  EXPECT_EQ(aws.requests().size(), c.requests);
  // The cache must read back exactly as written, so a failed run leaves no partial update.
  if (c.token) EXPECT_EQ(read_cache(home, c.file), *c.token);
}

// Refuses the refresh, with a description that repeats the cached refresh token.
const Response kRefused{400, R"({"error":"invalid_grant","error_description":"the refresh token cached-refresh expired"})"};
const Response kPortalOk{200, role_credentials("UNUSED")};

INSTANTIATE_TEST_SUITE_P(
    Cases, SingleSignOnFailure,
    testing::Values(
        SsoFailureCase{"expired_refresh_refused", kSessionConfig, sso_token(-1min), kSessionCacheFile, kRefused,
                       kPortalOk, 1, "invalid_grant"},
        SsoFailureCase{"expired_without_refresh_token", kSessionConfig, sso_token(-1min, false), kSessionCacheFile,
                       kRefused, kPortalOk, 0, "cannot be refreshed"},
        SsoFailureCase{"expired_registration", kSessionConfig,
                       [] {
                         // An expired token whose client registration has also run out, so no
                         // refresh is tried and no request is made.
                         auto t = sso_token(-1min);
                         t["registrationExpiresAt"] = "2020-01-01T00:00:00Z";
                         return t;
                       }(),
                       kSessionCacheFile, kRefused, kPortalOk, 0, "registration has expired"},
        SsoFailureCase{"expired_legacy_token_is_never_refreshed", kLegacyConfig, sso_token(-1min), kLegacyCacheFile,
                       kRefused, kPortalOk, 0, "expired"},
        SsoFailureCase{"no_cached_token", kSessionConfig, std::nullopt, kSessionCacheFile, kRefused, kPortalOk, 0,
                       "sign in again"},
        SsoFailureCase{"cache_not_json", kSessionConfig, shell::Json("not an object"), kSessionCacheFile, kRefused,
                       kPortalOk, 0, "sign in again"},
        SsoFailureCase{"token_without_expiry", kSessionConfig, shell::Json{{"accessToken", "cached-access"}},
                       kSessionCacheFile, kRefused, kPortalOk, 0, "incomplete"},
        SsoFailureCase{"portal_refuses_the_token", kSessionConfig, sso_token(1h), kSessionCacheFile, kRefused,
                       {401, R"({"message":"Session token not found or invalid"})"}, 1, "HTTP 401"},
        SsoFailureCase{"session_and_profile_disagree",
                       std::string(kSessionConfig) + "[profile sso]\nsso_region = eu-north-1\n", sso_token(1h),
                       kSessionCacheFile, kRefused, kPortalOk, 0, "disagree on sso_region"}),
    [](const auto& info) { return std::string(info.param.label); });

// A refreshed token goes into the cache file that the AWS tools share: its
// expiry is started + expiresIn held to the clock's range, never a wrapped time.
TEST(SingleSignOn, ALifetimeBeyondTheClocksRangeIsHeldAtItsEnd) {
  for (const std::string expires_in : {"9223372036854775807", "18446744073709551615", "10000000000", "9223372036"}) {
    FakeAws aws;
    aws.oidc = [&](const Request&) {
      return Response{200, R"({"accessToken":"refreshed-access","expiresIn":)" + expires_in + "}"};
    };
    Home home("", kSessionConfig);
    write_cache(home, kSessionCacheFile, sso_token(-1h));
    auto result = resolve("sso", aws.point(home.options()));
    ASSERT_TRUE(ok(result)) << expires_in << ": " << *failed(result);
    const shell::Json cached = read_cache(home, kSessionCacheFile);
    EXPECT_EQ(cached["expiresAt"], "2262-04-11T23:47:16Z") << expires_in;
    EXPECT_EQ(state::aws::parse_aws_time(cached["expiresAt"].get<std::string>()), Clock::time_point::max());
    EXPECT_EQ(cached["accessToken"], "refreshed-access");
  }
}

// A negative lifetime fails the refresh. The cache keeps the expired token, and the portal is
// never called.
TEST(SingleSignOn, ANegativeLifetimeIsRefusedAndTheCacheKept) {
  FakeAws aws;
  aws.oidc = [](const Request&) { return Response{200, R"({"accessToken":"refreshed-access","expiresIn":-5})"}; };
  Home home("", kSessionConfig);
  const shell::Json token = sso_token(-1h);
  write_cache(home, kSessionCacheFile, token);
  auto result = resolve("sso", aws.point(home.options()));
  ASSERT_TRUE(failed(result));
  EXPECT_NE(failed(result)->detail().find("negative expiresIn"), std::string::npos) << *failed(result);
  EXPECT_EQ(read_cache(home, kSessionCacheFile), token);
  EXPECT_EQ(aws.requests().size(), 1u) << "the portal is not asked";
}

// ------------------------------------------------------------------ header values that cannot be sent

// What each source could plant: a line break would end the header line, and
// libcurl would send the rest as a header of its own.
const std::string kTopRole = "[profile top]\nrole_arn = arn:aws:iam::1:role/Top\n";
// A CR LF followed by a header line; this is the value planted in each source.
const std::string kInjected = "\r\nx-injected: 1";

// Checks the shared outcome. The result is a ProviderError whose detail names the header and says
// nothing was sent. Neither the value nor the planted header appears in the detail.
void expect_refused_before_sending(const CredentialsResult& result, const std::string& header,
                                   const std::string& secret) {
  ASSERT_TRUE(failed(result));
  EXPECT_EQ(failed(result)->kind(), Kind::ProviderError) << *failed(result);
  EXPECT_NE(failed(result)->detail().find("the value of the header " + header + " holds a line break"),
            std::string::npos)
      << failed(result)->detail();
  EXPECT_NE(failed(result)->detail().find("nothing was sent"), std::string::npos);
  EXPECT_EQ(failed(result)->detail().find(secret), std::string::npos) << "the value never shows";
  EXPECT_EQ(failed(result)->detail().find("x-injected"), std::string::npos);
}

TEST(HeaderInjection, AnAccessTokenOfTheSsoCacheIsNeverSent) {
  // Four values are planted: a CR LF with a header line, a lone LF, a lone CR, and an embedded
  // NUL. The explicit length 6 keeps the NUL and the "en" after it in the string.
  for (const std::string bad : {kInjected, std::string("\n"), std::string("a\rb"), std::string("tok\0en", 6)}) {
    FakeAws aws;
    Home home("", kSessionConfig);
    shell::Json token = sso_token(1h);
    token["accessToken"] = "cached-access" + bad;
    write_cache(home, kSessionCacheFile, token);
    auto result = resolve("sso", aws.point(home.options()));
    expect_refused_before_sending(result, "x-amz-sso_bearer_token", "cached-access");
    // The cached access token would go into the bearer header, so refusing it means no request at
    // all.
    EXPECT_TRUE(aws.requests().empty()) << "the portal is never reached";
  }
}

// A refreshed token with a line break is refused before it is written. The expired token stays in
// the cache, and only the refresh request was made.
TEST(HeaderInjection, AnOidcTokenThatCannotBeSentIsNotCached) {
  FakeAws aws;
  aws.oidc = [](const Request&) {
    return Response{200, R"({"accessToken":"refreshed-access\r\nx-injected: 1","expiresIn":3600})"};
  };
  Home home("", kSessionConfig);
  const shell::Json token = sso_token(-1h);
  write_cache(home, kSessionCacheFile, token);
  auto result = resolve("sso", aws.point(home.options()));
  ASSERT_TRUE(failed(result));
  EXPECT_NE(failed(result)->detail().find("a token that holds a line break"), std::string::npos) << *failed(result);
  EXPECT_EQ(failed(result)->detail().find("refreshed-access"), std::string::npos);
  EXPECT_EQ(read_cache(home, kSessionCacheFile), token) << "the cache keeps its token";
  EXPECT_EQ(aws.requests().size(), 1u) << "only the refresh; the portal is never reached";
}

TEST(HeaderInjection, CredentialProcessOutputSigningARoleIsNeverSent) {
  // The output's key id lands in the authorization header, its token in x-amz-security-token.
  struct Case {
    const char* output;
    const char* header;
  };
  // The process's key id goes into the authorization header and its token into
  // x-amz-security-token. Either one holding a line break stops the AssumeRole that would carry
  // it.
  for (const auto& c : {Case{R"({"Version":1,"AccessKeyId":"AKIDPROC","SecretAccessKey":"s","SessionToken":"proc-token\r\nx-injected: 1"})",
                             "x-amz-security-token"},
                        Case{R"({"Version":1,"AccessKeyId":"AKIDPROC\nx-injected: 1","SecretAccessKey":"s"})",
                             "authorization"}}) {
    FakeAws aws;
    TempFolder dir;
    const auto script = dir / "creds";
    write_text(dir / "output.json", c.output);
    // The script prints a prepared JSON file, so the output is exactly the case's text. The path
    // is single-quoted in credential_process.
    write_text(script, "#!/bin/sh\ncat '" + (dir / "output.json").string() + "'\n");
    ::chmod(script.c_str(), 0700);
    Home home("", kTopRole + "source_profile = proc\n[profile proc]\ncredential_process = '" + script.string() + "'\n");
    auto result = resolve("top", aws.point(home.options()));
    expect_refused_before_sending(result, c.header, "proc-token");
    EXPECT_TRUE(aws.requests().empty()) << "STS is never reached";
  }
}

TEST(HeaderInjection, AnStsTokenWithEncodedLineBreaksIsNeverSentOn) {
  // XML character references survive the reader's trimming: the first role's
  // token, used to sign the second AssumeRole, holds a real CR LF.
  FakeHttpServer sts([](const Request&) {
    return Response{200,
                    "<AssumeRoleResponse><AssumeRoleResult><Credentials><AccessKeyId>ASIAMID</AccessKeyId>"
                    "<SecretAccessKey>secret-of-mid</SecretAccessKey>"
                    "<SessionToken>mid-token&#13;&#10;x-injected: 1</SessionToken>"
                    "<Expiration>2099-01-01T00:00:00Z</Expiration></Credentials></AssumeRoleResult></AssumeRoleResponse>"};
  });
  // The static keys sign the first AssumeRole, which succeeds. Its token, decoded from
  // "&#13;&#10;" into a real CR LF, would be sent with the second call and is refused there.
  Home home("[keys]\naws_access_key_id = AKIDKEYS\naws_secret_access_key = s\n",
            "[profile mid]\nrole_arn = arn:aws:iam::1:role/Mid\nsource_profile = keys\n" + kTopRole +
                "source_profile = mid\n");
  auto options = home.options();
  options.sts_endpoint = sts.url();
  auto result = resolve("top", options);
  expect_refused_before_sending(result, "x-amz-security-token", "mid-token");
  EXPECT_EQ(sts.requests().size(), 1u) << "only the first AssumeRole reached STS";
}

// ------------------------------------------------------------------ container credentials

TEST(Container, RelativeUriAtTheContainerHostWithTheAuthorizationToken) {
  FakeAws aws;
  Home home("", "");
  // The relative URI is joined to container_base. The authorization token is sent verbatim, and
  // the provider reports itself as EcsContainer.
  auto options = aws.point(home.options({{"AWS_CONTAINER_CREDENTIALS_RELATIVE_URI", "/container/v2/credentials/1"},
                                         {"AWS_CONTAINER_AUTHORIZATION_TOKEN", "Basic abc"}}));
  auto result = resolve(std::nullopt, options);
  ASSERT_TRUE(ok(result)) << *failed(result);
  EXPECT_EQ(ok(result)->access_key_id, "ASIACONT");
  EXPECT_TRUE(ok(result)->session_token == Secret("token-of-ASIACONT"));
  EXPECT_EQ(ok(result)->provider_name, "EcsContainer");
  auto requests = aws.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/container/v2/credentials/1");
  EXPECT_EQ(requests[0].headers["authorization"], "Basic abc");
}

TEST(Container, FullUriWithTheTokenFileBeforeTheTokenVariable) {
  FakeAws aws;
  Home home("", "");
  // The token file wins over the variable, and its trailing newline is not part of the header
  // value.
  write_text(home.dir / "token", "from-file\n");
  auto options = home.options({{"AWS_CONTAINER_CREDENTIALS_FULL_URI", aws.server.url() + "container/full"},
                               {"AWS_CONTAINER_AUTHORIZATION_TOKEN_FILE", (home.dir / "token").string()},
                               {"AWS_CONTAINER_AUTHORIZATION_TOKEN", "from-variable"}});
  auto result = resolve("default", options);
  ASSERT_TRUE(ok(result)) << *failed(result);
  EXPECT_EQ(aws.requests().at(0).headers["authorization"], "from-file");
}

TEST(Container, OnlyLoopbackAndTheContainerHostsMayBeAsked) {
  for (const char* url : {"http://127.0.0.1:8080/creds", "http://127.9.8.7/", "http://localhost:1/x", "http://[::1]:9/",
                          "https://169.254.170.2/v2/credentials", "http://169.254.170.23/v1/credentials",
                          "http://[fd00:ec2::23]/v1"}) {
    EXPECT_TRUE(state::aws::is_allowed_container_url(url)) << url;
  }
  // Refused: the instance metadata address, other hosts, a hostname that only starts like a
  // loopback address, an address other than ::1, other schemes, a URL with user info before the
  // host, and text that is no URL.
  for (const char* url : {"http://169.254.169.254/latest/meta-data/", "http://example.com/", "http://10.0.0.1/",
                          "http://127.0.0.1.example.com/", "http://[::2]/", "ftp://127.0.0.1/", "file:///etc/passwd",
                          "http://user@example.com@127.0.0.1/", "not a url"}) {
    EXPECT_FALSE(state::aws::is_allowed_container_url(url)) << url;
  }
}

TEST(Container, RefusedSettingsAskNothing) {
  FakeAws aws;
  Home home("", "");
  write_text(home.dir / "bad-token", "a\nInjected: header\n");
  // The setups are: a disallowed full URI, a relative URI starting with "@", a token with CR LF, a
  // token file with a line break, and a token file that does not exist. Each must fail as
  // InvalidConfiguration.
  const std::vector<Env> cases = {
      {{"AWS_CONTAINER_CREDENTIALS_FULL_URI", "http://169.254.169.254/latest/meta-data/iam/"}},
      {{"AWS_CONTAINER_CREDENTIALS_RELATIVE_URI", "@example.com/x"}},
      {{"AWS_CONTAINER_CREDENTIALS_FULL_URI", aws.server.url() + "container"},
       {"AWS_CONTAINER_AUTHORIZATION_TOKEN", "a\r\nInjected: header"}},
      {{"AWS_CONTAINER_CREDENTIALS_FULL_URI", aws.server.url() + "container"},
       {"AWS_CONTAINER_AUTHORIZATION_TOKEN_FILE", (home.dir / "bad-token").string()}},
      {{"AWS_CONTAINER_CREDENTIALS_FULL_URI", aws.server.url() + "container"},
       {"AWS_CONTAINER_AUTHORIZATION_TOKEN_FILE", "/nonexistent/token"}},
  };
  for (const auto& env : cases) {
    auto result = resolve(std::nullopt, aws.point(home.options(env)));
    ASSERT_TRUE(failed(result)) << env.begin()->second;
    EXPECT_EQ(failed(result)->kind(), Kind::InvalidConfiguration) << *failed(result);
  }
  // One server serves every setup, so an empty request list proves none of them was sent.
  EXPECT_TRUE(aws.requests().empty());
}

TEST(Container, AFailedAnswerIsAProviderError) {
  // A 500 answer fails as a ProviderError even though its body looks like credentials.
  FakeHttpServer endpoint([](const Request&) { return Response{500, R"({"AccessKeyId":"X"})"}; });
  Home home("", "");
  auto result = resolve(std::nullopt, home.options({{"AWS_CONTAINER_CREDENTIALS_FULL_URI", endpoint.url()}}));
  ASSERT_TRUE(failed(result));
  EXPECT_EQ(failed(result)->kind(), Kind::ProviderError);
  EXPECT_NE(failed(result)->detail().find("HTTP 500"), std::string::npos);
}

// ------------------------------------------------------------------ role chaining

struct ChainCase {
  const char* label;
  std::string config;  // {token} stands for a web identity token file
  Env env;
  bool sso_token = false;
  std::string signer;  // the key id that signs the last AssumeRole
  std::size_t requests;
  friend void PrintTo(const ChainCase& c, std::ostream* os) { *os << c.label; }
};

class RoleChain : public testing::TestWithParam<ChainCase> {};

TEST_P(RoleChain, AssumesTheRoleWithTheSourcesCredentials) {
  const auto& c = GetParam();
  FakeAws aws;
  Home home("[keys]\naws_access_key_id = AKIDKEYS\naws_secret_access_key = s\n", "");
  write_text(home.dir / "token", "web-token");
  std::string config = c.config;
  if (auto at = config.find("{token}"); at != std::string::npos) config.replace(at, 7, (home.dir / "token").string());
  write_text(home.dir.path() / ".aws" / "config", config);
  // Only the older SSO form is used in chains, so the cache file is the one named after the start
  // URL.
  if (c.sso_token) write_cache(home, kLegacyCacheFile, sso_token(1h));
  Env env = c.env;
  // The case cannot know the server's address, so the placeholder is replaced with the live URL.
  if (env.count("AWS_CONTAINER_CREDENTIALS_FULL_URI")) env["AWS_CONTAINER_CREDENTIALS_FULL_URI"] = aws.server.url() + "container";
  auto result = resolve("top", aws.point(home.options(env)));
  ASSERT_TRUE(ok(result)) << *failed(result);
  EXPECT_EQ(ok(result)->provider_name, "AssumeRole");
  auto requests = aws.requests();
  ASSERT_EQ(requests.size(), c.requests);
  EXPECT_EQ(form_value(requests.back().body, "RoleArn"), "arn%3Aaws%3Aiam%3A%3A1%3Arole%2FTop");
  // The SigV4 authorization header names its key id after "Credential=", followed by '/'. That
  // shows which credentials signed the last call.
  EXPECT_NE(requests.back().headers["authorization"].find("Credential=" + c.signer + "/"), std::string::npos)
      << requests.back().headers["authorization"];
}

const std::string kTop = "[profile top]\nrole_arn = arn:aws:iam::1:role/Top\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, RoleChain,
    testing::Values(
        ChainCase{"through_web_identity",
                  kTop + "source_profile = web\n[profile web]\nweb_identity_token_file = {token}\n"
                         "role_arn = arn:aws:iam::1:role/Web\n",
                  {}, false, "ASIAWEB1", 2},
        ChainCase{"through_single_sign_on",
                  kTop + "source_profile = sso\n" + kLegacyConfig, {}, true, "ASIASSO1", 2},
        ChainCase{"through_the_container", kTop + "credential_source = EcsContainer\n",
                  {{"AWS_CONTAINER_CREDENTIALS_FULL_URI", "set below"}}, false, "ASIACONT", 2},
        ChainCase{"through_a_role_then_keys",
                  kTop + "source_profile = mid\n[profile mid]\nrole_arn = arn:aws:iam::1:role/Mid\nsource_profile = keys\n",
                  {}, false, "ASIAROLE1", 2},
        ChainCase{"static_keys_of_a_source_win_over_its_role",
                  kTop + "source_profile = both\n[profile both]\nrole_arn = arn:aws:iam::1:role/Unused\n"
                         "source_profile = keys\naws_access_key_id = AKIDBOTH\naws_secret_access_key = s\n",
                  {}, false, "AKIDBOTH", 1}),
    [](const auto& info) { return std::string(info.param.label); });

// Three loops: a and b naming each other, a naming top back, and top naming itself. Each is
// refused as InvalidConfiguration. One server serves all three, so an empty list at the end covers
// them all.
TEST(RoleChainLoop, IsRefusedBeforeAnyRequest) {
  FakeAws aws;
  for (const char* config : {"[profile top]\nrole_arn = arn:aws:iam::1:role/T\nsource_profile = a\n"
                             "[profile a]\nrole_arn = arn:aws:iam::1:role/A\nsource_profile = b\n"
                             "[profile b]\nrole_arn = arn:aws:iam::1:role/B\nsource_profile = a\n",
                             "[profile top]\nrole_arn = arn:aws:iam::1:role/T\nsource_profile = a\n"
                             "[profile a]\nrole_arn = arn:aws:iam::1:role/A\nsource_profile = top\n",
                             "[profile top]\nrole_arn = arn:aws:iam::1:role/T\nsource_profile = top\n"}) {
    Home home("", config);
    auto result = resolve("top", aws.point(home.options()));
    ASSERT_TRUE(failed(result)) << config;
    EXPECT_EQ(failed(result)->kind(), Kind::InvalidConfiguration) << config;
  }
  EXPECT_TRUE(aws.requests().empty());
}

// ------------------------------------------------------------------ the time limit

TEST(TimeLimit, TheRequestsOfOneResolutionShareIt) {
  // Each answer takes 700 ms: the first request of the chain fits in the
  // limit of 1 second, the second no longer does.
  std::atomic<int> count{0};
  FakeHttpServer sts([&](const Request&) {
    return Response{200, assume_role_answer("ASIA" + std::to_string(++count)), 700ms};
  });
  Home home("[keys]\naws_access_key_id = AKIDKEYS\naws_secret_access_key = s\n",
            "[profile mid]\nrole_arn = arn:aws:iam::1:role/Mid\nsource_profile = keys\n"
            "[profile top]\nrole_arn = arn:aws:iam::1:role/Top\nsource_profile = mid\n");
  auto options = home.options();
  options.sts_endpoint = sts.url();
  // The limit covers the whole resolution. The first answer ends at about 700 ms. The second would
  // end at about 1400 ms, past the 1 s limit, so the result is TimedOut.
  options.http_limit = 1s;
  auto result = resolve("top", options);
  ASSERT_TRUE(failed(result));
  EXPECT_EQ(failed(result)->kind(), Kind::TimedOut) << *failed(result);
  EXPECT_EQ(failed(result)->text(), "credentials provider timed out after 1 seconds");
}

// ------------------------------------------------------------------ expirations

TEST(Expiration, TimesOutsideTheClocksRangeAreClamped) {
  using state::aws::parse_aws_time;
  // Times after the clock's range become time_point::max and times before it become kLongAgo,
  // rather than wrapping.
  EXPECT_EQ(parse_aws_time("9999-12-31T23:59:59Z"), Clock::time_point::max());
  EXPECT_EQ(parse_aws_time("2263-01-01T00:00:00Z"), Clock::time_point::max());
  EXPECT_EQ(parse_aws_time("1600-01-01T00:00:00Z"), state::aws::kLongAgo);
  EXPECT_EQ(parse_aws_time("1677-01-01T00:00:00Z"), state::aws::kLongAgo);
  // A fractional second is accepted. Flooring to days gives 106651 days since the epoch, still
  // below max.
  auto near_end = parse_aws_time("2262-01-01T00:00:00.5Z");
  ASSERT_TRUE(near_end);
  EXPECT_EQ(std::chrono::floor<std::chrono::days>(near_end->time_since_epoch()).count(), 106651);
  EXPECT_LT(*near_end, Clock::time_point::max());
  // 1678 is inside the clock's range: later than kLongAgo and before the epoch.
  auto near_start = parse_aws_time("1678-06-01T00:00:00Z");
  ASSERT_TRUE(near_start);
  EXPECT_GT(*near_start, state::aws::kLongAgo);
  EXPECT_LT(*near_start, Clock::time_point(std::chrono::seconds(0)));
  EXPECT_FALSE(parse_aws_time("not a time"));
}

TEST(Environment, ACredentialProcessGetsTheMetadataSwitchOnceItIsOn) {
  state::disable_instance_metadata();  // what authenticate does, for the rest of the process
  TempFolder dir;
  const auto script = dir / "creds";
  // The script puts the value of AWS_EC2_METADATA_DISABLED into the key id, so the result shows
  // whether the child process saw it.
  write_text(script, R"(#!/bin/sh
printf '{"Version": 1, "AccessKeyId": "ID-%s", "SecretAccessKey": "s"}' "$AWS_EC2_METADATA_DISABLED"
)");
  ::chmod(script.c_str(), 0700);
  // The command is single-quoted and given 5 seconds to run.
  auto result = state::aws::run_credential_process("'" + script.string() + "'", 5s);
  ASSERT_TRUE(ok(result)) << *failed(result);
  EXPECT_EQ(ok(result)->access_key_id, "ID-true");
}

// The process counts its runs in a file: far-future credentials are reused,
// those that expired long ago are fetched again every time.
TEST(Expiration, CredentialProcessFarFutureIsKeptAndLongPastIsFetchedAgain) {
  for (const auto& [expiration, runs] : {std::pair{"9999-12-31T23:59:59Z", 1}, std::pair{"1600-01-01T00:00:00Z", 3}}) {
    TempFolder dir;
    const auto script = dir / "creds";
    const auto counter = dir / "runs";
    write_text(script, "#!/bin/sh\necho x >> '" + counter.string() +
                           "'\necho '{\"Version\": 1, \"AccessKeyId\": \"AKIDPROC\", \"SecretAccessKey\": \"s\", "
                           "\"Expiration\": \"" + expiration + "\"}'\n");
    ::chmod(script.c_str(), 0700);
    Home home("", "[profile proc]\ncredential_process = '" + script.string() + "'\n");
    // One provider is asked three times, so its reuse of credentials can be counted. An expiry far
    // in the future means one run; one long past means a run on every call, three in all.
    auto provider = state::aws::default_credentials_chain("proc", "eu-west-1", home.options());
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(ok(provider->provide_credentials())) << expiration;
    auto text = state_test::read_text(counter).value_or("");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), runs) << expiration;
  }
}

}  // namespace
