// The backend's AWS session: authenticate and get_credentials.
#include "state/session.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "state/environment.hpp"
#include "temp_folder.hpp"

namespace {

using namespace std::chrono_literals;
using state::AuthPayload;
using state::CredentialsAnswer;
using state::Secret;
using state_test::TempFolder;
using state_test::write_text;

// The progress lines of one or more calls, in order.
struct Events {
  // Guards lines, which emitter callbacks may append from other threads while the test reads them.
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::string> lines;

  // The callback captures this, so the Events must outlive every call that might still emit. Each
  // line wakes every waiter.
  state::ProgressEmitter emitter() {
    return [this](const std::string& line) {
      std::lock_guard lock(m);
      lines.push_back(line);
      cv.notify_all();
    };
  }
  // Returns a copy taken under the lock, safe to compare while calls go on.
  std::vector<std::string> seen() {
    std::lock_guard lock(m);
    return lines;
  }
  // Returns false if the line has not appeared within 10 seconds; the line may be anywhere in the
  // list, not only last.
  bool wait_for(const std::string& line) {
    std::unique_lock lock(m);
    return cv.wait_for(lock, 10s, [&] { return std::find(lines.begin(), lines.end(), line) != lines.end(); });
  }
};

// The one answer of a call.
template <class T>
struct Answer {
  // Held in a shared_ptr so the reply callback keeps the promise alive after being copied into the
  // call under test.
  std::shared_ptr<std::promise<shell::Result<T>>> promise = std::make_shared<std::promise<shell::Result<T>>>();
  // Shared so get() can be called several times on one answer.
  std::shared_future<shell::Result<T>> future = promise->get_future().share();

  // The callback sets the promise, so it may run only once; a second call would make std::promise
  // throw.
  state::Reply<T> reply() {
    return [p = promise](shell::Result<T> r) { p->set_value(std::move(r)); };
  }
  // With 0ms it checks without waiting whether the answer is already there.
  bool arrives_within(std::chrono::milliseconds d) { return future.wait_for(d) == std::future_status::ready; }
  // Records a test failure if nothing arrives within 10 seconds, then returns the stored result.
  const shell::Result<T>& get() {
    EXPECT_TRUE(arrives_within(10s)) << "no answer";
    return future.get();
  }
  // Gives "<succeeded>" for a success, so an expected error shows a readable mismatch.
  std::string error() {
    const auto& r = get();
    return r ? std::string("<succeeded>") : r.error();
  }
};

// A resolver that reads nothing of this machine: no variables, an empty home.
struct Isolated {
  TempFolder home;
  // Every variable lookup answers nothing, and home is the empty temporary folder. The resolver
  // therefore sees a ".aws" folder only if the test writes one. The Isolated must outlive any call
  // using these options.
  state::AuthOptions options() {
    state::AuthOptions o;
    o.resolver.env = [](const std::string&) { return std::optional<std::string>(); };
    o.resolver.home = home.path();
    return o;
  }
};

// Blocks until the reply arrives and turns the result into one string. Errors get an "error: "
// prefix so cases compare a single value.
std::string authenticate(state::SharedConfig config, AuthPayload payload, Events& events,
                         state::AuthOptions options) {
  Answer<std::string> answer;
  state::authenticate(std::move(payload), config, events.emitter(), answer.reply(), std::move(options));
  const auto& r = answer.get();
  return r ? r.value() : "error: " + r.error();
}

shell::Result<CredentialsAnswer> get_credentials(state::SharedConfig config) {
  Answer<CredentialsAnswer> answer;
  state::get_credentials(config, answer.reply());
  return answer.get();
}

// Builds a payload with auth_type "manual". The secret and token are set only when given, so a
// missing one leaves the payload's default.
AuthPayload manual(std::string region, std::optional<std::string> key, std::optional<std::string> secret,
                   std::optional<std::string> token = std::nullopt) {
  AuthPayload p;
  p.auth_type = "manual";
  p.region = std::move(region);
  p.access_key_id = std::move(key);
  if (secret) p.secret_access_key = Secret(*secret);
  if (token) p.session_token = Secret(*token);
  return p;
}

// The region is fixed at "eu-west-1".
AuthPayload profile_mode(std::optional<std::string> auth_type, std::optional<std::string> profile) {
  AuthPayload p;
  p.auth_type = std::move(auth_type);
  p.profile = std::move(profile);
  p.region = "eu-west-1";
  return p;
}

const std::string kStart = "Starting authentication...";
const std::string kLoading = "Loading AWS config... (with 10-second timeout)";
const std::string kLoaded = "AWS configuration loaded. Updating state...";
const std::string kDone = "Authentication successful.";
const std::string kManual = "Using manual API keys...";
// The time-out text always says 10 seconds, even when a test shortens the limit.
const std::string kTimeoutEvent =
    "ERROR: AWS configuration loading timed out after 10 seconds. Check your network or credentials setup.";

// ------------------------------------------------------------------ authenticate

struct AuthCase {
  const char* label;
  AuthPayload payload;
  std::vector<std::string> events;
  std::string answer;
  // For a successful manual call: what get_credentials answers.
  std::optional<CredentialsAnswer> credentials;
  // For a profile call: the profile handed to the loader (nothing: none).
  std::optional<std::string> loader_profile;
  friend void PrintTo(const AuthCase& c, std::ostream* os) { *os << c.label; }
};

class Authenticate : public testing::TestWithParam<AuthCase> {};

// options.load is wrapped to record the ConfigLoader it is handed before calling its real load.
// The lock guards that record because the load may run on another thread. A manual success must
// then give back the typed keys. A profile success must hand the loader the profile and no
// provider, and get_credentials then fails because the isolated home has no profiles. A failure
// stores no session.
TEST_P(Authenticate, EmitsItsStepsAndAnswers) {
  const auto& c = GetParam();
  Isolated isolated;
  auto options = isolated.options();
  std::optional<state::aws::ConfigLoader> handed;
  std::mutex m;
  options.load = [&](const state::aws::ConfigLoader& loader) {
    std::lock_guard lock(m);
    handed = loader;
    return loader.load();
  };
  state::SharedConfig config;
  Events events;
  EXPECT_EQ(authenticate(config, c.payload, events, options), c.answer);
  EXPECT_EQ(events.seen(), c.events);

  auto credentials = get_credentials(config);
  if (c.credentials) {
    ASSERT_TRUE(credentials) << credentials.error();
    EXPECT_EQ(credentials.value(), *c.credentials);
  } else if (c.answer == "Authenticated successfully") {
    std::lock_guard lock(m);
    ASSERT_TRUE(handed);
    EXPECT_EQ(handed->given_profile(), c.loader_profile);
    EXPECT_FALSE(handed->given_provider()) << "a profile session has no typed keys";
    ASSERT_FALSE(credentials);
    EXPECT_EQ(credentials.error(), "the credential provider was not enabled") << "the isolated home has no profiles";
  } else {
    ASSERT_FALSE(credentials);
    EXPECT_EQ(credentials.error(), "Not authenticated");
  }
}

// Builds the expected answer; with no token, session_token stays empty rather than holding an
// empty Secret.
CredentialsAnswer creds(std::string key, std::optional<std::string> region, std::string secret,
                        std::optional<std::string> token) {
  CredentialsAnswer a{std::move(key), std::move(region), Secret(std::move(secret)), std::nullopt};
  if (token) a.session_token = Secret(*token);
  return a;
}

AuthPayload with_profile(AuthPayload p, std::string profile) {
  p.profile = std::move(profile);
  return p;
}

AuthPayload with_auth_type(AuthPayload p, std::string auth_type) {
  p.auth_type = std::move(auth_type);
  return p;
}

// Each run emits the start line and "Resolving region: <region>...". Manual mode then emits the
// manual line; other modes emit "Using profile: <name>" unless the profile is empty or absent.
// Load, loaded and done follow. Manual checks fail right after the manual line, treat an empty key
// or secret as absent, and check the key first. An empty token becomes none, and an empty region
// is used as given. auth_type is matched case-sensitively, so "Manual" takes the profile path.
INSTANTIATE_TEST_SUITE_P(
    Cases, Authenticate,
    testing::Values(
        AuthCase{"manual_round_trip", manual("eu-west-1", "AKIDTYPED", "typedsecret", "typedtoken"),
                 {kStart, "Resolving region: eu-west-1...", kManual, kLoading, kLoaded, kDone},
                 "Authenticated successfully",
                 creds("AKIDTYPED", "eu-west-1", "typedsecret", "typedtoken"), std::nullopt},
        AuthCase{"manual_empty_token_is_none", manual("eu-west-1", "AKIDTYPED", "typedsecret", ""),
                 {kStart, "Resolving region: eu-west-1...", kManual, kLoading, kLoaded, kDone},
                 "Authenticated successfully", creds("AKIDTYPED", "eu-west-1", "typedsecret", std::nullopt), std::nullopt},
        AuthCase{"manual_ignores_profile", with_profile(manual("eu-west-1", "AKIDTYPED", "typedsecret"), "work"),
                 {kStart, "Resolving region: eu-west-1...", kManual, kLoading, kLoaded, kDone},
                 "Authenticated successfully", creds("AKIDTYPED", "eu-west-1", "typedsecret", std::nullopt), std::nullopt},
        AuthCase{"empty_region_is_used_as_is", manual("", "AKIDTYPED", "typedsecret"),
                 {kStart, "Resolving region: ...", kManual, kLoading, kLoaded, kDone}, "Authenticated successfully",
                 creds("AKIDTYPED", "", "typedsecret", std::nullopt), std::nullopt},
        AuthCase{"manual_without_key", manual("eu-west-1", std::nullopt, "typedsecret"),
                 {kStart, "Resolving region: eu-west-1...", kManual}, "error: Access Key ID is required for manual login",
                 std::nullopt, std::nullopt},
        AuthCase{"manual_empty_key", manual("eu-west-1", "", "typedsecret"),
                 {kStart, "Resolving region: eu-west-1...", kManual}, "error: Access Key ID is required for manual login",
                 std::nullopt, std::nullopt},
        AuthCase{"manual_without_either", manual("eu-west-1", std::nullopt, std::nullopt),
                 {kStart, "Resolving region: eu-west-1...", kManual}, "error: Access Key ID is required for manual login",
                 std::nullopt, std::nullopt},
        AuthCase{"manual_without_secret", manual("eu-west-1", "AKIDTYPED", std::nullopt),
                 {kStart, "Resolving region: eu-west-1...", kManual},
                 "error: Secret Access Key is required for manual login", std::nullopt, std::nullopt},
        AuthCase{"manual_empty_secret", manual("eu-west-1", "AKIDTYPED", ""),
                 {kStart, "Resolving region: eu-west-1...", kManual},
                 "error: Secret Access Key is required for manual login", std::nullopt, std::nullopt},
        AuthCase{"other_letter_case_selects_a_profile",
                 with_auth_type(with_profile(manual("eu-west-1", "AKIDTYPED", "typedsecret"), "work"), "Manual"),
                 {kStart, "Resolving region: eu-west-1...", "Using profile: work", kLoading, kLoaded, kDone},
                 "Authenticated successfully", std::nullopt, "work"},
        AuthCase{"named_profile", profile_mode("profile", "work"),
                 {kStart, "Resolving region: eu-west-1...", "Using profile: work", kLoading, kLoaded, kDone},
                 "Authenticated successfully", std::nullopt, "work"},
        AuthCase{"empty_profile_emits_nothing", profile_mode(std::nullopt, ""),
                 {kStart, "Resolving region: eu-west-1...", kLoading, kLoaded, kDone}, "Authenticated successfully",
                 std::nullopt, std::nullopt},
        AuthCase{"absent_profile_emits_nothing", profile_mode(std::nullopt, std::nullopt),
                 {kStart, "Resolving region: eu-west-1...", kLoading, kLoaded, kDone}, "Authenticated successfully",
                 std::nullopt, std::nullopt}),
    [](const auto& info) { return std::string(info.param.label); });

// Only three events (start, region, manual) are emitted before the refusal, and the first session
// is still answered afterwards.
TEST(AuthenticateSession, AFailedCallLeavesTheEarlierSession) {
  Isolated isolated;
  state::SharedConfig config;
  Events first, second;
  ASSERT_EQ(authenticate(config, manual("eu-west-1", "AKIDFIRST", "firstsecret"), first, isolated.options()),
            "Authenticated successfully");
  EXPECT_EQ(authenticate(config, manual("us-west-2", "AKIDSECOND", std::nullopt), second, isolated.options()),
            "error: Secret Access Key is required for manual login");
  EXPECT_EQ(second.seen().size(), 3u);
  auto credentials = get_credentials(config);
  ASSERT_TRUE(credentials) << credentials.error();
  EXPECT_EQ(credentials.value(), creds("AKIDFIRST", "eu-west-1", "firstsecret", std::nullopt));
}

TEST(AuthenticateSession, ALaterCallReplacesTheSession) {
  Isolated isolated;
  state::SharedConfig config;
  Events events;
  ASSERT_EQ(authenticate(config, manual("eu-west-1", "AKIDFIRST", "s1"), events, isolated.options()),
            "Authenticated successfully");
  ASSERT_EQ(authenticate(config, manual("us-west-2", "AKIDSECOND", "s2", "t2"), events, isolated.options()),
            "Authenticated successfully");
  auto credentials = get_credentials(config);
  ASSERT_TRUE(credentials) << credentials.error();
  EXPECT_EQ(credentials.value(), creds("AKIDSECOND", "us-west-2", "s2", "t2"));
}

// The credentials come from the profile file in the isolated home; the region comes from the
// payload because the file has none.
TEST(AuthenticateSession, AProfileSessionResolvesTheProfileFiles) {
  Isolated isolated;
  std::filesystem::create_directories(isolated.home / ".aws");
  write_text(isolated.home.path() / ".aws" / "credentials",
             "[work]\naws_access_key_id = AKIDWORK\naws_secret_access_key = worksecret\n");
  state::SharedConfig config;
  Events events;
  ASSERT_EQ(authenticate(config, profile_mode(std::nullopt, "work"), events, isolated.options()),
            "Authenticated successfully");
  auto credentials = get_credentials(config);
  ASSERT_TRUE(credentials) << credentials.error();
  EXPECT_EQ(credentials.value(), creds("AKIDWORK", "eu-west-1", "worksecret", std::nullopt));
}

TEST(AuthenticateSession, TurnsOffTheInstanceMetadataEndpointEvenWhenItFailsWithoutWritingTheEnvironment) {
  // Set here, before any thread of this test runs; authenticate must not write it.
  ::setenv(state::kMetadataDisabledVar, "false", 1);
  Isolated isolated;
  state::SharedConfig config;
  Events events;
  authenticate(config, manual("eu-west-1", std::nullopt, std::nullopt), events, isolated.options());
  // The process variable keeps the "false" set above.
  EXPECT_STREQ(std::getenv(state::kMetadataDisabledVar), "false") << "the process environment is not written";
  // The module's own view of the environment reports the endpoint as turned off, even though the
  // call failed its checks.
  EXPECT_TRUE(state::instance_metadata_disabled());
  EXPECT_EQ(state::environment_value(state::kMetadataDisabledVar), "true");
  const auto env = state::current_environment();
  // Exactly one entry means the inherited "false" is replaced, not joined by a second entry.
  EXPECT_EQ(std::count_if(env.begin(), env.end(),
                          [](const std::string& e) { return e.starts_with("AWS_EC2_METADATA_DISABLED="); }),
            1);
  EXPECT_NE(std::find(env.begin(), env.end(), "AWS_EC2_METADATA_DISABLED=true"), env.end())
      << "every process started from now on gets it";
  ::unsetenv(state::kMetadataDisabledVar);
}

// The emitter throws on every line, and the test requires the call to still run to its successful
// answer.
TEST(AuthenticateSession, AnEmitterThatThrowsDoesNotStopIt) {
  Isolated isolated;
  state::SharedConfig config;
  Answer<std::string> answer;
  state::authenticate(manual("eu-west-1", "AKID", "s"), config,
                      [](const std::string&) { throw std::runtime_error("no window"); }, answer.reply(),
                      isolated.options());
  ASSERT_TRUE(answer.get());
  EXPECT_EQ(answer.get().value(), "Authenticated successfully");
}

// Opens when the test says so.
struct Gate {
  std::mutex m;
  std::condition_variable cv;
  // Stays true once released, so every later pass goes straight through.
  bool open = false;
  // Counts the callers currently blocked in pass.
  int waiting = 0;
  // Counts itself as waiting and wakes any wait_waiting. It then blocks until released, or for at
  // most 10 seconds, so a missing release delays a test instead of hanging it.
  void pass() {
    std::unique_lock lock(m);
    ++waiting;
    cv.notify_all();
    cv.wait_for(lock, 10s, [&] { return open; });
    --waiting;
  }
  void release() {
    std::lock_guard lock(m);
    open = true;
    cv.notify_all();
  }
  // True once at least n callers are inside pass at the same time; false after 10 seconds.
  bool wait_waiting(int n) {
    std::unique_lock lock(m);
    return cv.wait_for(lock, 10s, [&] { return waiting >= n; });
  }
};

// An earlier session is stored first. The load wrapper then blocks in the gate well past the 50ms
// limit, so the answer must be the time-out error and arrive in under 5 seconds. The gate is held
// by shared_ptr in the load callback because the load keeps running after authenticate has
// answered.
TEST(AuthenticateSession, ALoadPastTheLimitTimesOutAndItsLateResultIsDropped) {
  Isolated isolated;
  state::SharedConfig config;
  Events before;
  ASSERT_EQ(authenticate(config, manual("eu-west-1", "AKIDEARLIER", "s"), before, isolated.options()),
            "Authenticated successfully");

  auto gate = std::make_shared<Gate>();
  auto options = isolated.options();
  options.load_limit = 50ms;
  options.load = [gate](const state::aws::ConfigLoader& loader) {
    gate->pass();
    return loader.load();
  };
  Events events;
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(authenticate(config, manual("us-west-2", "AKIDLATE", "s"), events, options),
            "error: AWS configuration loading timed out after 10 seconds.");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  const std::vector<std::string> expected = {kStart, "Resolving region: us-west-2...", kManual, kLoading,
                                             kTimeoutEvent};
  EXPECT_EQ(events.seen(), expected);

  gate->release();  // the load ends now, too late
  // Gives the late load time to finish and, if it were going to, emit or store a session.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(events.seen(), expected) << "nothing follows the time-out";
  auto credentials = get_credentials(config);
  ASSERT_TRUE(credentials) << credentials.error();
  EXPECT_EQ(credentials.value().access_key_id, "AKIDEARLIER");
}

// ------------------------------------------------------------------ get_credentials

TEST(GetCredentials, BeforeAnyAuthenticateIsNotAuthenticated) {
  state::SharedConfig config;
  auto credentials = get_credentials(config);
  ASSERT_FALSE(credentials);
  EXPECT_EQ(credentials.error(), "Not authenticated");
}

// A provider that answers what the test gives it, optionally after a gate.
class TestProvider final : public state::aws::CredentialsProvider {
 public:
  // When a gate is given, each call blocks in pass, which lets the test hold reads in progress.
  // The result is returned by copy on every call.
  TestProvider(state::aws::CredentialsResult result, std::shared_ptr<Gate> gate = nullptr)
      : result_(std::move(result)), gate_(std::move(gate)) {}
  state::aws::CredentialsResult provide_credentials() const override {
    if (gate_) gate_->pass();
    return result_;
  }

 private:
  state::aws::CredentialsResult result_;
  std::shared_ptr<Gate> gate_;
};

// write takes a callback with a guard over the session. The function waits on the promise because
// the callback may run later, and it captures the local session and promise by reference.
void store(state::SharedConfig& config, state::AwsSession session) {
  std::promise<void> stored;
  config.session->write([&](state::SessionLock::WriteGuard g) {
    *g = std::move(session);
    stored.set_value();
  });
  stored.get_future().wait();
}

struct StoredCase {
  const char* label;
  std::optional<std::string> region;
  // Null means the stored session has no provider.
  std::shared_ptr<const state::aws::CredentialsProvider> provider;
  std::string error;  // empty: succeeds
  friend void PrintTo(const StoredCase& c, std::ostream* os) { *os << c.label; }
};

class GetCredentialsOf : public testing::TestWithParam<StoredCase> {};

// On success, the region must pass through unchanged, including when it is absent.
TEST_P(GetCredentialsOf, AnswersOrFailsWithTheText) {
  state::SharedConfig config;
  store(config, state::AwsSession{GetParam().region, GetParam().provider});
  auto credentials = get_credentials(config);
  if (GetParam().error.empty()) {
    ASSERT_TRUE(credentials) << credentials.error();
    EXPECT_EQ(credentials.value().region, GetParam().region);
  } else {
    ASSERT_FALSE(credentials);
    EXPECT_EQ(credentials.error(), GetParam().error);
  }
}

// The error converts to a CredentialsResult, so the provider answers that error on every call.
std::shared_ptr<const state::aws::CredentialsProvider> failing(state::aws::CredentialsError e) {
  return std::make_shared<TestProvider>(std::move(e));
}

// Each error kind maps to a fixed text that never includes its cause. A 5s time-out reads "after 5
// seconds", and a missing region does not stop a successful answer.
INSTANTIATE_TEST_SUITE_P(
    Cases, GetCredentialsOf,
    testing::Values(
        StoredCase{"no_provider", "eu-west-1", nullptr, "No credentials provider configured"},
        StoredCase{"no_region", std::nullopt,
                   state::aws::fixed_credentials(state::aws::manual_credentials("K", Secret("s"), std::nullopt)), ""},
        StoredCase{"not_loaded", "eu-west-1", failing(state::aws::CredentialsError::not_loaded("cause")),
                   "the credential provider was not enabled"},
        StoredCase{"invalid", "eu-west-1", failing(state::aws::CredentialsError::invalid_configuration("cause")),
                   "the credentials provider was not properly configured"},
        StoredCase{"provider_error", "eu-west-1", failing(state::aws::CredentialsError::provider_error("cause")),
                   "an error occurred while loading credentials"},
        StoredCase{"timed_out", "eu-west-1", failing(state::aws::CredentialsError::timed_out(5s, "cause")),
                   "credentials provider timed out after 5 seconds"}),
    [](const auto& info) { return std::string(info.param.label); });

// Two readers must be inside the gated provider at once, so reads run together. An authenticate
// then reaches its loaded step and must wait for them before replacing the session. A reader
// started after that waiting writer must wait as well. After release, the early readers get the
// old key, the writer finishes, and the late reader sees the new session.
TEST(GetCredentials, ReadersResolveTogetherAndAWriterWaitsForThemThenHoldsOffLaterReaders) {
  Isolated isolated;
  state::SharedConfig config;
  auto gate = std::make_shared<Gate>();
  store(config, state::AwsSession{"eu-west-1", std::make_shared<TestProvider>(
                                                   state::aws::manual_credentials("AKIDOLD", Secret("s"), std::nullopt),
                                                   gate)});
  Answer<CredentialsAnswer> first, second;
  state::get_credentials(config, first.reply());
  state::get_credentials(config, second.reply());
  ASSERT_TRUE(gate->wait_waiting(2)) << "the second reader was not held off by the first";

  Events events;
  Answer<std::string> auth;
  state::authenticate(manual("us-west-2", "AKIDNEW", "s"), config, events.emitter(), auth.reply(),
                      isolated.options());
  ASSERT_TRUE(events.wait_for(kLoaded));
  std::this_thread::sleep_for(50ms);  // the write request follows the event at once
  Answer<CredentialsAnswer> third;
  state::get_credentials(config, third.reply());
  // Lets the third reader and the writer settle before checking that neither has answered.
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(auth.arrives_within(0ms)) << "the writer waits for the readers";
  EXPECT_EQ(events.seen().back(), kLoaded);
  EXPECT_FALSE(third.arrives_within(0ms)) << "a reader after a waiting writer waits too";

  // Opening the gate lets both readers finish, which lets the waiting writer and then the third
  // reader through.
  gate->release();
  ASSERT_TRUE(first.get());
  ASSERT_TRUE(second.get());
  EXPECT_EQ(first.get().value().access_key_id, "AKIDOLD");
  EXPECT_EQ(auth.get().value(), "Authenticated successfully");
  ASSERT_TRUE(third.get());
  EXPECT_EQ(third.get().value().access_key_id, "AKIDNEW") << "the later reader sees the writer's session";
  EXPECT_EQ(events.seen().back(), kDone);
}

}  // namespace
