// Our AWS configuration resolver: signing, the region chain, the default
// credentials chain over the profile files, assume-role against a fake STS, and
// credential_process.
#include "state/aws_config.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "fake_http_server.hpp"
#include "state/aws_process.hpp"
#include "state/aws_sigv4.hpp"
#include "state/aws_sts.hpp"
#include "aws_home.hpp"
#include "temp_folder.hpp"

namespace {

using namespace std::chrono_literals;
using state::Secret;
using state::aws::Credentials;
using state::aws::CredentialsError;
using state::aws::CredentialsResult;
using Kind = state::aws::CredentialsError::Kind;
using state_test::FakeHttpServer;
using state_test::TempFolder;
using state_test::write_text;

using state_test::Env;
using state_test::Home;

// Return a pointer to the alternative the result holds, or null when it holds the other one. Tests
// can then write ASSERT_TRUE(ok(r)) and dereference the pointer after that.
const Credentials* ok(const CredentialsResult& r) { return std::get_if<Credentials>(&r); }
const CredentialsError* failed(const CredentialsResult& r) { return std::get_if<CredentialsError>(&r); }

// Builds a UTC time point from calendar fields. The date becomes midnight as sys_days, and the
// time of day is added to it. For example, utc(2015, 8, 30, 12, 36, 0) is the signing time of
// every SignV4 case, which gives the "20150830" date in their credential scope.
std::chrono::system_clock::time_point utc(int y, unsigned mo, unsigned d, int h, int mi, int s) {
  using namespace std::chrono;
  return sys_days(year(y) / month(mo) / day(d)) + hours(h) + minutes(mi) + seconds(s);
}

// ------------------------------------------------------------------ signing

struct SigningCase {
  const char* label;
  state::aws::SigningInput input;
  std::string authorization;
  // Without this, gtest would print the struct's raw bytes in failure messages; it prints the
  // label instead.
  friend void PrintTo(const SigningCase& c, std::ostream* os) { *os << c.label; }
};

class SignV4 : public testing::TestWithParam<SigningCase> {};

// Only the authorization header is compared, because it carries the scope, the signed header list
// and the signature all at once.
TEST_P(SignV4, MatchesThePublishedExample) {
  // The documented example key pair of AWS's signing examples.
  const auto example = state::aws::manual_credentials(
      "AKIDEXAMPLE", Secret("wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY"), std::nullopt);
  // sign_v4 returns the headers to send, names in lowercase, and the loop below relies on that.
  auto signed_headers = state::aws::sign_v4(GetParam().input, example);
  std::string authorization;
  // Stays empty if no authorization header was produced, so the comparison then fails instead of
  // crashing.
  for (const auto& [name, value] : signed_headers.headers)
    if (name == "authorization") authorization = value;
  EXPECT_EQ(authorization, GetParam().authorization);
}

// Every input gets the same region and the same fixed time. This keeps the signature the same on
// each run, and the expected Credential scope ".../20150830/us-east-1/<service>/aws4_request"
// follows from these two values.
state::aws::SigningInput signing(std::string method, std::string host, state::aws::Pairs query,
                                 state::aws::Pairs headers, std::string service) {
  state::aws::SigningInput in;
  in.method = std::move(method);
  in.host = std::move(host);
  in.query = std::move(query);
  in.headers = std::move(headers);
  in.region = "us-east-1";
  in.service = std::move(service);
  in.time = utc(2015, 8, 30, 12, 36, 0);
  return in;
}

// The name generator uses each label as the test name. Labels must therefore be unique and contain
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Examples, SignV4,
    testing::Values(
        SigningCase{"get_vanilla", signing("GET", "example.amazonaws.com", {}, {}, "service"),
                    "AWS4-HMAC-SHA256 Credential=AKIDEXAMPLE/20150830/us-east-1/service/aws4_request, "
                    "SignedHeaders=host;x-amz-date, "
                    "Signature=5fa00fa31553b73ebf1942676e86291e8372ff2a2260956d9b8aae1d763fbf31"},
        SigningCase{"iam_list_users",
                    signing("GET", "iam.amazonaws.com", {{"Version", "2010-05-08"}, {"Action", "ListUsers"}},
                            {{"Content-Type", "application/x-www-form-urlencoded; charset=utf-8"}}, "iam"),
                    "AWS4-HMAC-SHA256 Credential=AKIDEXAMPLE/20150830/us-east-1/iam/aws4_request, "
                    "SignedHeaders=content-type;host;x-amz-date, "
                    "Signature=5d672d79c15b13162d9279b0855cfba6789a8edb4c82c400e06b5924a6f2b5d7"}),
    [](const auto& info) { return std::string(info.param.label); });

// A session token adds an x-amz-security-token header and puts it in SignedHeaders, sorted after
// host and x-amz-date.
TEST(SignV4, ASessionTokenIsASignedHeader) {
  auto in = signing("POST", "sts.amazonaws.com", {}, {}, "sts");
  auto with_token =
      state::aws::manual_credentials("AKID", Secret("secret"), Secret("the-token"));
  auto headers = state::aws::sign_v4(in, with_token).headers;
  // The map's operator[] inserts an empty value for a header that is missing, so an absent header
  // fails the check instead of throwing.
  std::map<std::string, std::string> by_name(headers.begin(), headers.end());
  EXPECT_TRUE(by_name["x-amz-security-token"] == "the-token");
  // The trailing comma checks that the token is the last name in the signed list and that nothing
  // follows it.
  EXPECT_NE(by_name["authorization"].find("SignedHeaders=host;x-amz-date;x-amz-security-token,"), std::string::npos);
}

// Only A–Z, a–z, 0–9 and "-_.~" pass through unchanged. Every other byte becomes %XX with
// uppercase hex, so a space becomes %20 and ':' becomes %3A. A multi-byte non-ASCII sequence is
// encoded byte by byte, and empty input gives empty output.
TEST(UriEncode, KeepsOnlyUnreservedCharacters) {
  const std::pair<std::string, std::string> cases[] = {
      {"AZaz09-_.~", "AZaz09-_.~"},
      {"a b+c", "a%20b%2Bc"},
      {"arn:aws:iam::123456789012:role/Dev", "arn%3Aaws%3Aiam%3A%3A123456789012%3Arole%2FDev"},
      {"\xC3\xA9", "%C3%A9"},
      {"", ""},
  };
  // Streaming the raw input names the failing case in the message.
  for (const auto& [raw, encoded] : cases) EXPECT_EQ(state::aws::uri_encode(raw), encoded) << raw;
}

// ------------------------------------------------------------------ region chain

struct RegionCase {
  const char* label;
  // Region passed to the loader directly; nullopt means the loader's region() is never called.
  std::optional<std::string> given;
  // Profile passed to profile_name(); nullopt leaves the choice to AWS_PROFILE or the default
  // profile.
  std::optional<std::string> profile;
  Env env;
  std::string config;
  std::string expected;
  friend void PrintTo(const RegionCase& c, std::ostream* os) { *os << c.label; }
};

class RegionChain : public testing::TestWithParam<RegionCase> {};

// Each case sets up only the config file; the credentials file is left empty, so it never holds a
// region.
TEST_P(RegionChain, TakesTheFirstMemberThatAnswers) {
  const auto& c = GetParam();
  Home home("", c.config);
  state::aws::ConfigLoader loader(home.options(c.env));
  // A given empty string still counts as given: the given_empty_is_kept case expects "" back, not
  // the variable.
  if (c.given) loader.region(*c.given);
  if (c.profile) loader.profile_name(*c.profile);
  // The expected value is always wrapped as present. Even the fallback case must come back with a
  // region (us-east-1), never nullopt.
  EXPECT_EQ(loader.load().region, std::optional<std::string>(c.expected));
}

// In the config file, a named profile's section needs the "profile " prefix; only the default
// profile's section is written without it.
const char* kRegionConfig = "[default]\nregion = eu-north-1\n[profile work]\nregion = ap-south-1\n";

// The cases show the order. A given region wins, even an empty one. Then AWS_REGION beats
// AWS_DEFAULT_REGION, and an empty variable is treated as unset. Then comes the chosen profile's
// region, picked by name or by AWS_PROFILE. A profile with no section ("other") ends at us-east-1.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegionChain,
    testing::Values(
        RegionCase{"given_wins", "eu-west-1", "work", {{"AWS_REGION", "us-west-2"}}, kRegionConfig, "eu-west-1"},
        RegionCase{"given_empty_is_kept", "", std::nullopt, {{"AWS_REGION", "us-west-2"}}, kRegionConfig, ""},
        RegionCase{"aws_region", std::nullopt, std::nullopt,
                   {{"AWS_REGION", "us-west-2"}, {"AWS_DEFAULT_REGION", "ca-central-1"}}, kRegionConfig,
                   "us-west-2"},
        RegionCase{"aws_default_region", std::nullopt, std::nullopt, {{"AWS_DEFAULT_REGION", "ca-central-1"}},
                   kRegionConfig, "ca-central-1"},
        RegionCase{"empty_variable_is_unset", std::nullopt, std::nullopt, {{"AWS_REGION", ""}}, kRegionConfig,
                   "eu-north-1"},
        RegionCase{"named_profile", std::nullopt, "work", {}, kRegionConfig, "ap-south-1"},
        RegionCase{"aws_profile", std::nullopt, std::nullopt, {{"AWS_PROFILE", "work"}}, kRegionConfig,
                   "ap-south-1"},
        RegionCase{"fallback", std::nullopt, "other", {}, kRegionConfig, "us-east-1"}),
    [](const auto& info) { return std::string(info.param.label); });

// The credentials file holds FROMFILE keys, but the given provider must be used without reading
// the file.
TEST(ConfigLoader, AGivenProviderIsKeptAndNoProfileIsRead) {
  Home home("[default]\naws_access_key_id = FROMFILE\naws_secret_access_key = s\n", "");
  auto fixed = state::aws::fixed_credentials(state::aws::manual_credentials("TYPED", Secret("s"), std::nullopt));
  auto loaded = state::aws::ConfigLoader(home.options()).region("eu-west-1").credentials_provider(fixed).load();
  // The pointers compare equal, so the loader hands back the very object it was given, not a
  // wrapper around it.
  EXPECT_EQ(loaded.credentials_provider, fixed);
  auto c = loaded.credentials_provider->provide_credentials();
  ASSERT_TRUE(ok(c));
  // "manual" is the provider name that manual_credentials sets, which shows the answer came from
  // the given provider.
  EXPECT_EQ(ok(c)->provider_name, "manual");
}

// ------------------------------------------------------------------ default chain

struct ChainCase {
  const char* label;
  std::optional<std::string> profile;  // named explicitly
  Env env;
  std::string credentials;
  std::string config;
  // Expected: a key id and provider, or an error kind.
  std::string key_id;
  std::string provider;
  // Whether a session token is expected; it is checked only on success.
  bool token = false;
  // Checked only when key_id is empty. Unhandled is just the default, and it never appears as an
  // expected kind.
  Kind error = Kind::Unhandled;
  friend void PrintTo(const ChainCase& c, std::ostream* os) { *os << c.label; }
};

// The cases show these rules. Environment keys come before the files, and an explicitly named
// profile skips the environment while AWS_PROFILE does not. For the same profile, the credentials
// file beats the config file. An environment key without its secret is an error; the chain does
// not go on to the files after it. A profile that is named but missing is NotLoaded, even when a
// container URI is set.
class DefaultChain : public testing::TestWithParam<ChainCase> {};

TEST_P(DefaultChain, Resolves) {
  const auto& c = GetParam();
  Home home(c.credentials, c.config);
  auto provider = state::aws::default_credentials_chain(c.profile, "eu-west-1", home.options(c.env));
  auto result = provider->provide_credentials();
  // An empty expected key id marks a case that must fail.
  if (c.key_id.empty()) {
    // gtest evaluates the streamed message only when the assertion fails. At that point the result
    // holds Credentials, so the dereference is valid. The same holds for the message on the
    // success branch.
    ASSERT_TRUE(failed(result)) << "got " << *ok(result);
    EXPECT_EQ(failed(result)->kind(), c.error) << *failed(result);
    return;
  }
  ASSERT_TRUE(ok(result)) << *failed(result);
  EXPECT_EQ(ok(result)->access_key_id, c.key_id);
  EXPECT_EQ(ok(result)->provider_name, c.provider);
  EXPECT_EQ(ok(result)->session_token.has_value(), c.token);
}

// Key and secret without a token. Cases add AWS_SESSION_TOKEN through with() to test the token
// handling.
const Env kEnvKeys = {{"AWS_ACCESS_KEY_ID", "ENVKEY"}, {"AWS_SECRET_ACCESS_KEY", "envsecret"}};
// A credentials-file section, so its header has no "profile " prefix.
const char* kWork = "[work]\naws_access_key_id = WORKKEY\naws_secret_access_key = worksecret\n";
// Carries a session token, which is why default_profile expects token = true.
const char* kDefault = "[default]\naws_access_key_id = DEFKEY\naws_secret_access_key = defsecret\naws_session_token = t\n";

// Copies base and then overwrites or adds each entry of more. For example, with(kEnvKeys,
// {{"AWS_SESSION_TOKEN", ""}}) gives three variables, and the empty token is expected to count as
// no token.
Env with(Env base, Env more) {
  for (auto& [k, v] : more) base[k] = v;
  return base;
}

// More rules, in config-file parsing: sections need the "profile " prefix, and "services" sections
// are ignored. Indented lines after "s3 =" are sub-settings until the next unindented key. A ';'
// or '#' after a value ends it. On roles: a missing source, a source loop, a missing source
// profile, sso settings missing their session or fields, or an mfa_serial all give
// InvalidConfiguration, while Ec2InstanceMetadata gives NotLoaded.
INSTANTIATE_TEST_SUITE_P(
    Cases, DefaultChain,
    testing::Values(
        ChainCase{"environment_first", std::nullopt, kEnvKeys, kDefault, "", "ENVKEY", "Environment"},
        ChainCase{"environment_token", std::nullopt, with(kEnvKeys, {{"AWS_SESSION_TOKEN", "tok"}}), "", "", "ENVKEY",
                  "Environment", true},
        ChainCase{"environment_empty_token_is_none", std::nullopt, with(kEnvKeys, {{"AWS_SESSION_TOKEN", ""}}), "",
                  "", "ENVKEY", "Environment", false},
        ChainCase{"named_profile_skips_environment", "work", kEnvKeys, kWork, "", "WORKKEY", "Profile"},
        ChainCase{"aws_profile_does_not_skip_environment", std::nullopt, with(kEnvKeys, {{"AWS_PROFILE", "work"}}),
                  kWork, "", "ENVKEY", "Environment"},
        ChainCase{"environment_key_without_secret", std::nullopt, {{"AWS_ACCESS_KEY_ID", "ENVKEY"}}, kDefault, "",
                  "", "", false, Kind::InvalidConfiguration},
        ChainCase{"default_profile", std::nullopt, {}, kDefault, "", "DEFKEY", "Profile", true},
        ChainCase{"aws_profile", std::nullopt, {{"AWS_PROFILE", "work"}}, std::string(kDefault) + kWork, "",
                  "WORKKEY", "Profile"},
        ChainCase{"config_file_profile", "work", {}, "",
                  "[profile work]\naws_access_key_id = CFGKEY\naws_secret_access_key = s\n", "CFGKEY", "Profile"},
        ChainCase{"credentials_file_wins", "work", {}, kWork,
                  "[profile work]\naws_access_key_id = CFGKEY\naws_secret_access_key = s\n", "WORKKEY", "Profile"},
        ChainCase{"other_credentials_file", "work", {{"AWS_SHARED_CREDENTIALS_FILE", "~/elsewhere"}}, "", "", "", "",
                  false, Kind::NotLoaded},
        ChainCase{"missing_profile", "nope", {}, kDefault, "", "", "", false, Kind::NotLoaded},
        ChainCase{"no_files_no_environment", std::nullopt, {}, "", "", "", "", false, Kind::NotLoaded},
        ChainCase{"key_without_secret", "work", {}, "[work]\naws_access_key_id = K\n", "", "", "", false,
                  Kind::InvalidConfiguration},
        ChainCase{"role_without_source", "work", {}, "", "[profile work]\nrole_arn = arn:aws:iam::1:role/R\n", "",
                  "", false, Kind::InvalidConfiguration},
        ChainCase{"source_profile_loop", "a", {}, "",
                  "[profile a]\nrole_arn = arn:aws:iam::1:role/A\nsource_profile = b\n"
                  "[profile b]\nrole_arn = arn:aws:iam::1:role/B\nsource_profile = a\n",
                  "", "", false, Kind::InvalidConfiguration},
        ChainCase{"missing_source_profile", "a", {}, "",
                  "[profile a]\nrole_arn = arn:aws:iam::1:role/A\nsource_profile = gone\n", "", "", false,
                  Kind::InvalidConfiguration},
        ChainCase{"role_with_mfa", "a", {}, kWork,
                  "[profile a]\nrole_arn = arn:aws:iam::1:role/A\nsource_profile = work\nmfa_serial = arn:mfa\n", "",
                  "", false, Kind::InvalidConfiguration},
        ChainCase{"instance_metadata_source", "a", {}, "",
                  "[profile a]\nrole_arn = arn:aws:iam::1:role/A\ncredential_source = Ec2InstanceMetadata\n", "", "",
                  false, Kind::NotLoaded},
        ChainCase{"single_sign_on_without_its_session", "sso", {}, "",
                  "[profile sso]\nsso_session = corp\nsso_account_id = 1\n", "", "", false,
                  Kind::InvalidConfiguration},
        ChainCase{"single_sign_on_incomplete", "sso", {}, "",
                  "[profile sso]\nsso_role_name = R\nsso_start_url = https://x\n", "", "", false,
                  Kind::InvalidConfiguration},
        ChainCase{"sub_settings_are_not_keys", "work", {}, "",
                  "[profile work]\ns3 =\n  aws_access_key_id = SUB\n  aws_secret_access_key = s\n", "", "", false,
                  Kind::NotLoaded},
        ChainCase{"sub_settings_end_at_the_next_key", "work", {}, "",
                  "[profile work]\ns3 =\n  x = 1\naws_access_key_id = TOPKEY\naws_secret_access_key = s\n",
                  "TOPKEY", "Profile"},
        ChainCase{"config_section_without_prefix_is_no_profile", "work", {}, "",
                  "[work]\naws_access_key_id = BARE\naws_secret_access_key = s\n", "", "", false, Kind::NotLoaded},
        ChainCase{"services_section_ignored", "work", {}, "",
                  "[services work]\naws_access_key_id = SVC\naws_secret_access_key = s\n", "", "", false,
                  Kind::NotLoaded},
        ChainCase{"inline_comment_ends_the_key", "work", {}, "",
                  "[profile work] ; mine\naws_access_key_id = CMTKEY # the key\naws_secret_access_key = s\n",
                  "CMTKEY", "Profile"},
        ChainCase{"missing_profile_ignores_the_container", "nope",
                  {{"AWS_CONTAINER_CREDENTIALS_FULL_URI", "http://127.0.0.1:1/"}}, kDefault, "", "", "", false,
                  Kind::NotLoaded}),
    [](const auto& info) { return std::string(info.param.label); });

// The files are written outside home/.aws, so they are found only if the two variables name them.
TEST(DefaultChainFiles, VariablesNameTheFiles) {
  Home home("", "");
  write_text(home.dir / "creds", kWork);
  write_text(home.dir / "conf", "[profile work]\nregion = sa-east-1\n");
  auto options = home.options({{"AWS_SHARED_CREDENTIALS_FILE", (home.dir / "creds").string()},
                               {"AWS_CONFIG_FILE", (home.dir / "conf").string()}});
  // No region is passed, which does not matter here: static profile keys are returned without any
  // request.
  auto result = state::aws::default_credentials_chain("work", std::nullopt, options)->provide_credentials();
  ASSERT_TRUE(ok(result)) << *failed(result);
  EXPECT_EQ(ok(result)->access_key_id, "WORKKEY");
  // default_region reads the region from the same config file that AWS_CONFIG_FILE names.
  EXPECT_EQ(state::aws::default_region("work", options), "sa-east-1");
}

// The provider reads the files again on each provide_credentials call. It does not keep what it
// parsed when it was built.
TEST(DefaultChainFiles, FileChangesAreSeenOnTheNextRequest) {
  Home home(kWork, "");
  auto provider = state::aws::default_credentials_chain("work", "eu-west-1", home.options());
  ASSERT_TRUE(ok(provider->provide_credentials()));
  // This is the same path Home wrote at construction, so the file is replaced in place.
  write_text(home.dir.path() / ".aws" / "credentials", "[work]\naws_access_key_id = NEWKEY\naws_secret_access_key = s\n");
  auto again = provider->provide_credentials();
  ASSERT_TRUE(ok(again));
  EXPECT_EQ(ok(again)->access_key_id, "NEWKEY");
}

// ------------------------------------------------------------------ assume role

std::string sts_answer(const std::string& key, const std::string& expiration = "2099-01-01T00:00:00Z") {
  // The secret and token are derived from the key, so a test can tell which answer it received.
  // The default expiration is far in the future, so cached credentials never count as near expiry.
  return "<AssumeRoleResponse xmlns=\"https://sts.amazonaws.com/doc/2011-06-15/\">\n"
         "  <AssumeRoleResult>\n"
         "    <AssumedRoleUser><Arn>arn:aws:sts::123456789012:assumed-role/Dev/s</Arn></AssumedRoleUser>\n"
         "    <Credentials>\n"
         "      <AccessKeyId>" + key + "</AccessKeyId>\n"
         "      <SecretAccessKey>secret-of-" + key + "</SecretAccessKey>\n"
         "      <SessionToken>token-of-" + key + "</SessionToken>\n"
         "      <Expiration>" + expiration + "</Expiration>\n"
         "    </Credentials>\n"
         "  </AssumeRoleResult>\n"
         "  <ResponseMetadata><RequestId>r-1</RequestId></ResponseMetadata>\n"
         "</AssumeRoleResponse>\n";
}

// Answers ASIA1, ASIA2, ... in the order of the requests.
struct FakeSts {
  // Incremented before use, so the first request is answered with ASIA1, the second with ASIA2,
  // and so on.
  std::atomic<int> count{0};
  // Declared after count, so count is already initialised when the handler can first run. The
  // handler reaches it through the captured this.
  FakeHttpServer server{[this](const FakeHttpServer::Request&) {
    return FakeHttpServer::Response{200, sts_answer("ASIA" + std::to_string(++count))};
  }};
};

// Formats the current UTC date as YYYYMMDD. Assume-role signs with the current time, so the
// credential scope's date cannot be fixed the way it is in the SignV4 cases.
std::string today_utc() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y%m%d", &tm);
  return buf;
}

// The role profile lives in the config file and its source profile in the credentials file. The
// source carries a session token that has to travel with the STS request.
TEST(AssumeRole, SignsWithTheSourceProfileAndReadsTheAnswer) {
  FakeSts sts;
  Home home("[base]\naws_access_key_id = AKIDBASE\naws_secret_access_key = basesecret\naws_session_token = basetoken\n",
            "[profile dev]\nrole_arn = arn:aws:iam::123456789012:role/Dev\nsource_profile = base\n"
            "role_session_name = me\nexternal_id = ext-1\nduration_seconds = 1800\n");
  auto options = home.options();
  // Sends STS calls to the fake server instead of the real endpoint built from the region.
  options.sts_endpoint = sts.server.url();
  auto result = state::aws::default_credentials_chain("dev", "eu-west-1", options)->provide_credentials();
  ASSERT_TRUE(ok(result)) << *failed(result);
  const Credentials& c = *ok(result);
  EXPECT_EQ(c.access_key_id, "ASIA1");
  EXPECT_TRUE(c.secret_access_key == Secret("secret-of-ASIA1"));
  EXPECT_TRUE(c.session_token == Secret("token-of-ASIA1"));
  // The expiry comes from the Expiration element of the answer.
  EXPECT_EQ(c.expiry, utc(2099, 1, 1, 0, 0, 0));
  EXPECT_EQ(c.provider_name, "AssumeRole");

  auto requests = sts.server.requests();
  ASSERT_EQ(requests.size(), 1u);
  auto& r = requests[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.path, "/");
  // The form parameters come in a fixed order, and the role ARN is encoded by uri_encode: ':'
  // becomes %3A and '/' becomes %2F. The optional settings role_session_name, external_id and
  // duration_seconds map to RoleSessionName, ExternalId and DurationSeconds.
  EXPECT_EQ(r.body,
            "Action=AssumeRole&Version=2011-06-15&RoleArn=arn%3Aaws%3Aiam%3A%3A123456789012%3Arole%2FDev"
            "&RoleSessionName=me&ExternalId=ext-1&DurationSeconds=1800");
  EXPECT_EQ(r.headers["content-type"], "application/x-www-form-urlencoded; charset=utf-8");
  EXPECT_EQ(r.headers["host"], sts.server.host());
  EXPECT_TRUE(r.headers["x-amz-security-token"] == "basetoken") << "the source's token travels with the request";
  // rfind(prefix, 0) == 0 tests whether the header starts with the prefix. The signature itself
  // depends on the current time, so only its prefix is checked.
  EXPECT_EQ(r.headers["authorization"].rfind("AWS4-HMAC-SHA256 Credential=AKIDBASE/" + today_utc() +
                                                 "/eu-west-1/sts/aws4_request, "
                                                 "SignedHeaders=content-type;host;x-amz-date;x-amz-security-token, "
                                                 "Signature=",
                                             0),
            0u)
      << r.headers["authorization"];
}

// Top's source is mid, and mid's source is base. The first request assumes Mid with the base keys
// and gets ASIA1. The second assumes Top signed with ASIA1 and gets ASIA2, which becomes the
// result.
TEST(AssumeRole, ChainsRolesAndReusesCredentialsUntilTheyNearExpiry) {
  FakeSts sts;
  Home home("[base]\naws_access_key_id = AKIDBASE\naws_secret_access_key = basesecret\n",
            "[profile mid]\nrole_arn = arn:aws:iam::1:role/Mid\nsource_profile = base\n"
            "[profile top]\nrole_arn = arn:aws:iam::1:role/Top\nsource_profile = mid\n");
  auto options = home.options();
  options.sts_endpoint = sts.server.url();
  auto provider = state::aws::default_credentials_chain("top", "eu-west-1", options);
  auto first = provider->provide_credentials();
  ASSERT_TRUE(ok(first)) << *failed(first);
  EXPECT_EQ(ok(first)->access_key_id, "ASIA2");
  auto requests = sts.server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(requests[0].body.find("role%2FMid"), std::string::npos);
  EXPECT_NE(requests[0].headers["authorization"].find("Credential=AKIDBASE/"), std::string::npos);
  EXPECT_NE(requests[1].body.find("role%2FTop"), std::string::npos);
  EXPECT_NE(requests[1].headers["authorization"].find("Credential=ASIA1/"), std::string::npos);

  // The expiry is in 2099, so the second call reuses ASIA2 and sends no new request.
  auto second = provider->provide_credentials();
  ASSERT_TRUE(ok(second));
  EXPECT_EQ(ok(second)->access_key_id, "ASIA2");
  EXPECT_EQ(sts.server.requests().size(), 2u) << "cached until near expiry";
}

TEST(AssumeRole, CredentialsCloseToExpiryAreFetchedAgain) {
  // Two minutes ahead is treated as close enough to expiry that the next call fetches again.
  const auto soon = std::chrono::system_clock::now() + 2min;
  std::time_t t = std::chrono::system_clock::to_time_t(soon);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char expiration[32];
  // ISO-8601 UTC, the same form as the Expiration that sts_answer writes.
  std::strftime(expiration, sizeof expiration, "%Y-%m-%dT%H:%M:%SZ", &tm);
  std::atomic<int> count{0};
  // A server of its own, because the expiration differs from FakeSts's default.
  FakeHttpServer server([&](const FakeHttpServer::Request&) {
    return FakeHttpServer::Response{200, sts_answer("ASIA" + std::to_string(++count), expiration)};
  });
  // The profile names itself as source_profile and also holds static keys. This is not a loop,
  // unlike source_profile_loop: its own keys sign the request.
  Home home("[dev]\nrole_arn = arn:aws:iam::1:role/D\nsource_profile = dev\n"
            "aws_access_key_id = SELF\naws_secret_access_key = s\n",
            "");
  auto options = home.options();
  options.sts_endpoint = server.url();
  auto provider = state::aws::default_credentials_chain("dev", "eu-west-1", options);
  ASSERT_TRUE(ok(provider->provide_credentials()));
  auto again = provider->provide_credentials();
  ASSERT_TRUE(ok(again));
  // ASIA2 shows that the first credentials, two minutes from expiry, were not reused.
  EXPECT_EQ(ok(again)->access_key_id, "ASIA2");
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(requests[0].headers["authorization"].find("Credential=SELF/"), std::string::npos)
      << "a profile that is its own source signs with its own keys";
}

// An empty region is signed with the us-east-1 scope. sts_endpoint then gives the global host,
// while a named region gives a regional host.
TEST(AssumeRole, AnEmptyRegionSignsForTheGlobalEndpoint) {
  FakeSts sts;
  Home home(kWork, "[profile dev]\nrole_arn = arn:aws:iam::1:role/D\nsource_profile = work\n");
  auto options = home.options();
  options.sts_endpoint = sts.server.url();
  auto result = state::aws::default_credentials_chain("dev", "", options)->provide_credentials();
  ASSERT_TRUE(ok(result)) << *failed(result);
  EXPECT_NE(sts.server.requests().at(0).headers["authorization"].find("/us-east-1/sts/aws4_request"),
            std::string::npos);
  EXPECT_EQ(state::aws::sts_endpoint(""), "https://sts.amazonaws.com/");
  EXPECT_EQ(state::aws::sts_endpoint("eu-west-1"), "https://sts.eu-west-1.amazonaws.com/");
}

TEST(AssumeRole, ARegionThatIsNoHostNamePartIsRefusedBeforeAnyRequest) {
  Home home(kWork, "[profile dev]\nrole_arn = arn:aws:iam::1:role/D\nsource_profile = work\n");
  // The region is placed into the STS host name, so values with dots, blanks, slashes or '@' are
  // refused as InvalidConfiguration.
  for (const char* region : {"eu-west-1.example.com", "eu west", "x/y", "a@b"}) {
    auto result = state::aws::default_credentials_chain("dev", region, home.options())->provide_credentials();
    ASSERT_TRUE(failed(result)) << region;
    EXPECT_EQ(failed(result)->kind(), Kind::InvalidConfiguration) << region;
  }
}

struct StsFailureCase {
  const char* label;
  // Sent for every request. In too_slow, the third value, 3s, goes beyond the 1s http_limit set in
  // the test, and TimedOut is expected.
  FakeHttpServer::Response response;
  Kind kind;
  std::string detail_part;
  friend void PrintTo(const StsFailureCase& c, std::ostream* os) { *os << c.label; }
};

class AssumeRoleFailure : public testing::TestWithParam<StsFailureCase> {};

// kind() and the fixed text stay generic, while detail() carries the cause. The detail must never
// contain the source profile's secret.
TEST_P(AssumeRoleFailure, GivesTheFixedTextAndKeepsTheCauseInTheDetail) {
  FakeHttpServer server([&](const FakeHttpServer::Request&) { return GetParam().response; });
  Home home(kWork, "[profile dev]\nrole_arn = arn:aws:iam::1:role/D\nsource_profile = work\n");
  auto options = home.options();
  options.sts_endpoint = server.url();
  // Keeps too_slow short; the fast cases are not affected.
  options.http_limit = 1s;
  auto result = state::aws::default_credentials_chain("dev", "eu-west-1", options)->provide_credentials();
  ASSERT_TRUE(failed(result));
  EXPECT_EQ(failed(result)->kind(), GetParam().kind);
  EXPECT_NE(failed(result)->detail().find(GetParam().detail_part), std::string::npos) << failed(result)->detail();
  EXPECT_EQ(failed(result)->detail().find("worksecret"), std::string::npos);
}

// For access_denied, the detail joins the HTTP status, the Code and the Message, and the Message's
// XML entity is unescaped ("&amp;" becomes "&"). Other cases: a body that is not XML, or XML
// without credentials, gives ProviderError; a late answer gives TimedOut.
INSTANTIATE_TEST_SUITE_P(
    Cases, AssumeRoleFailure,
    testing::Values(
        StsFailureCase{"access_denied",
                       {403,
                        "<ErrorResponse><Error><Type>Sender</Type><Code>AccessDenied</Code>"
                        "<Message>not allowed &amp; refused</Message></Error></ErrorResponse>"},
                       Kind::ProviderError,
                       "HTTP 403: AccessDenied: not allowed & refused"},
        StsFailureCase{"not_xml", {200, "<<<"}, Kind::ProviderError, "no valid XML"},
        StsFailureCase{"no_credentials", {200, "<AssumeRoleResponse/>"}, Kind::ProviderError, "no credentials"},
        StsFailureCase{"too_slow", {200, sts_answer("LATE"), 3s}, Kind::TimedOut, "in time"}),
    [](const auto& info) { return std::string(info.param.label); });

// ------------------------------------------------------------------ credential_process

struct Script {
  TempFolder dir;
  std::filesystem::path path;
  // The default name contains a blank, so every command built from quoted() checks that quoting
  // keeps it as one argument.
  explicit Script(const std::string& body, const std::string& name = "creds helper") {
    path = dir / name;
    // chmod 0700 makes the script runnable by its owner.
    write_text(path, "#!/bin/sh\n" + body);
    ::chmod(path.c_str(), 0700);
  }
  // The script's path quoted for a command line.
  std::string quoted() const { return "'" + path.string() + "'"; }
};

// A version 1 answer with every field, including the optional SessionToken and Expiration.
const char* kProcessJson =
    R"({"Version": 1, "AccessKeyId": "AKIDPROC", "SecretAccessKey": "procsecret", "SessionToken": "proctoken", "Expiration": "2099-05-01T10:00:00Z"})";

TEST(CredentialProcess, ReadsVersionOneOutput) {
  // The quoted heredoc delimiter stops the shell from expanding anything in the JSON.
  Script script(std::string("cat <<'EOF'\n") + kProcessJson + "\nEOF\n");
  auto result = state::aws::run_credential_process(script.quoted(), 5s);
  ASSERT_TRUE(ok(result)) << *failed(result);
  EXPECT_EQ(ok(result)->access_key_id, "AKIDPROC");
  EXPECT_TRUE(ok(result)->secret_access_key == Secret("procsecret"));
  EXPECT_TRUE(ok(result)->session_token == Secret("proctoken"));
  EXPECT_EQ(ok(result)->expiry, utc(2099, 5, 1, 10, 0, 0));
  EXPECT_EQ(ok(result)->provider_name, "CredentialProcess");
}

// Passes if the arguments arrive as written. "two words" stays one argument, '$HOME' stays
// literal, and ';' is a plain argument. That makes "touch" and the marker path just the fourth and
// fifth arguments, so the marker is never created. If the arguments arrive differently, the script
// exits 9 and prints nothing.
TEST(CredentialProcess, ArgumentsAreSplitByQuotingAndNotGivenToAShell) {
  TempFolder marker_dir;
  const auto marker = marker_dir / "touched";
  // Prints credentials only when its arguments arrive as written.
  Script script(std::string("[ \"$1\" = 'two words' ] && [ \"$2\" = '$HOME' ] && [ \"$3\" = ';' ] || exit 9\n") +
                "cat <<'EOF'\n" + kProcessJson + "\nEOF\n");
  auto result = state::aws::run_credential_process(
      script.quoted() + " \"two words\" '$HOME' ';' touch " + marker.string(), 5s);
  ASSERT_TRUE(ok(result)) << *failed(result);
  EXPECT_FALSE(std::filesystem::exists(marker)) << "nothing after ';' ran";
}

struct ProcessFailureCase {
  const char* label;
  std::string script;  // empty: the command below is run as it is
  std::string command;
  Kind kind;
  std::string detail_part;
  friend void PrintTo(const ProcessFailureCase& c, std::ostream* os) { *os << c.label; }
};

class CredentialProcessFailure : public testing::TestWithParam<ProcessFailureCase> {};

// The 300ms limit and the 3s bound on elapsed time check that a hanging helper is given up on
// quickly. The word LEAKED placed in the output must never show up in the detail.
TEST_P(CredentialProcessFailure, IsReportedWithoutTheOutput) {
  const auto& c = GetParam();
  // A script is written even for cases that give their own command; it is then unused.
  Script script(c.script);
  const std::string command = c.command.empty() ? script.quoted() : c.command;
  const auto started = std::chrono::steady_clock::now();
  auto result = state::aws::run_credential_process(command, 300ms);
  ASSERT_TRUE(failed(result));
  EXPECT_EQ(failed(result)->kind(), c.kind);
  EXPECT_NE(failed(result)->detail().find(c.detail_part), std::string::npos) << failed(result)->detail();
  EXPECT_EQ(failed(result)->detail().find("LEAKED"), std::string::npos) << "the output stays out of the detail";
  EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
}

// The cases show these rules. A nonzero exit fails even when JSON was printed, Version must be 1,
// a missing secret is reported as "lacks", and an unreadable Expiration fails. An unbalanced quote
// is InvalidConfiguration. In child_keeps_output_open, a background sleep holds the output open
// after the script ends, and the result must still be TimedOut rather than a wait for end of
// output.
INSTANTIATE_TEST_SUITE_P(
    Cases, CredentialProcessFailure,
    testing::Values(
        ProcessFailureCase{"exit_status", "echo '{\"Version\":1}'\nexit 3\n", "", Kind::ProviderError,
                           "exited with status 3"},
        ProcessFailureCase{"not_json", "echo 'LEAKED secret, not json'\n", "", Kind::ProviderError, "no JSON"},
        ProcessFailureCase{"version_two",
                           "echo '{\"Version\":2,\"AccessKeyId\":\"A\",\"SecretAccessKey\":\"LEAKED\"}'\n", "",
                           Kind::ProviderError, "Version 1"},
        ProcessFailureCase{"no_secret", "echo '{\"Version\":1,\"AccessKeyId\":\"LEAKED\"}'\n", "",
                           Kind::ProviderError, "lacks"},
        ProcessFailureCase{"bad_expiration",
                           "echo '{\"Version\":1,\"AccessKeyId\":\"A\",\"SecretAccessKey\":\"B\",\"Expiration\":"
                           "\"LEAKED\"}'\n",
                           "", Kind::ProviderError, "Expiration"},
        ProcessFailureCase{"missing_program", "", "/nonexistent/credential-helper --x", Kind::ProviderError,
                           "could not run"},
        ProcessFailureCase{"unbalanced_quote", "", "'/bin/echo", Kind::InvalidConfiguration, "quoted"},
        ProcessFailureCase{"hangs", "sleep 30\n", "", Kind::TimedOut, "in time"},
        ProcessFailureCase{"child_keeps_output_open", "sleep 30 &\necho '{}'\n", "", Kind::TimedOut, "in time"}),
    [](const auto& info) { return std::string(info.param.label); });

// credential_process in a config profile is run by the default chain, which passes the quoted path
// through unchanged.
TEST(CredentialProcess, ProfileSettingRunsIt) {
  Script script(std::string("cat <<'EOF'\n") + kProcessJson + "\nEOF\n");
  Home home("", "[profile proc]\ncredential_process = " + script.quoted() + "\n");
  auto result = state::aws::default_credentials_chain("proc", "eu-west-1", home.options())->provide_credentials();
  ASSERT_TRUE(ok(result)) << *failed(result);
  EXPECT_EQ(ok(result)->access_key_id, "AKIDPROC");
}

// Each factory gives the same text whatever detail it was given ("x" here). timed_out puts its
// duration into the text as whole seconds.
TEST(CredentialsError, EachKindHasItsFixedText) {
  EXPECT_EQ(CredentialsError::not_loaded("x").text(), "the credential provider was not enabled");
  EXPECT_EQ(CredentialsError::timed_out(5s, "x").text(), "credentials provider timed out after 5 seconds");
  EXPECT_EQ(CredentialsError::invalid_configuration("x").text(), "the credentials provider was not properly configured");
  EXPECT_EQ(CredentialsError::provider_error("x").text(), "an error occurred while loading credentials");
  EXPECT_EQ(CredentialsError::unhandled("x").text(), "unexpected credentials error");
}

}  // namespace
