/*
 * Runs the authenticate and get_credentials commands. authenticate builds an aws::ConfigLoader
 * from the payload, then races a blocking load against a timer on the global runtime. A shared
 * Race lets only the first of the two call done, and only a load that wins writes the session
 * under the write lock. get_credentials takes the read lock and carries its guard onto the
 * blocking pool, where the provider runs. Progress lines pass through an emitter whose exceptions
 * are swallowed.
 */
#include "state/session.hpp"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <utility>

#include "shell/runtime.hpp"
#include "state/environment.hpp"

namespace state {
namespace {

constexpr const char* kAuthenticated = "Authenticated successfully";
constexpr const char* kNoKeyId = "Access Key ID is required for manual login";
constexpr const char* kNoSecret = "Secret Access Key is required for manual login";
constexpr const char* kTimedOut = "AWS configuration loading timed out after 10 seconds.";
constexpr const char* kTimedOutEvent =
    "ERROR: AWS configuration loading timed out after 10 seconds. Check your network or credentials setup.";

// Whichever of the load and the time limit comes first settles the call.
struct Race {
  std::atomic<bool> settled{false};
  // exchange returns the previous value, so exactly one caller gets true. Every later caller gets
  // false and must do nothing.
  bool settle() { return !settled.exchange(true); }
};

}  // namespace

void emit_auth_progress(const shell::AppHandle& app, const std::string& line) {
  try {
    app.emit(kAuthProgressEvent, shell::Json(line));
  } catch (...) {
    // Progress is best effort: a line that cannot be sent never stops authenticate.
  }
}

void authenticate(AuthPayload payload, SharedConfig config, ProgressEmitter emit_to, Reply<std::string> done,
                  AuthOptions options) {
  // Wraps the caller's emitter so that an empty emitter, or one that throws, never interrupts
  // authentication.
  auto emit = [emit_to = std::move(emit_to)](const std::string& line) {
    if (!emit_to) return;
    try {
      emit_to(line);
    } catch (...) {
    }
  };
  using R = shell::Result<std::string>;

  emit("Starting authentication...");
  // AWS_EC2_METADATA_DISABLED=true from now on, for the resolver and every
  // process started later; the process environment itself is not written,
  // since other threads read it.
  disable_instance_metadata();
  emit("Resolving region: " + payload.region + "...");
  aws::ConfigLoader loader(std::move(options.resolver));
  loader.region(payload.region);

  if (payload.auth_type && *payload.auth_type == "manual") {
    emit("Using manual API keys...");
    // Missing or empty keys answer through done before any timer or load starts, so the stored
    // session stays as it was.
    if (!payload.access_key_id || payload.access_key_id->empty()) return done(R::fail(kNoKeyId));
    if (!payload.secret_access_key || payload.secret_access_key->empty()) return done(R::fail(kNoSecret));
    std::optional<Secret> token;
    // An empty token is dropped, so manual credentials then carry no session token rather than an
    // empty one.
    if (payload.session_token && !payload.session_token->empty()) token = std::move(payload.session_token);
    loader.credentials_provider(aws::fixed_credentials(aws::manual_credentials(
        std::move(*payload.access_key_id), std::move(*payload.secret_access_key), std::move(token))));
  } else if (payload.profile && !payload.profile->empty()) {
    emit("Using profile: " + *payload.profile);
    loader.profile_name(*payload.profile);
  }

  emit("Loading AWS config... (with 10-second timeout)");
  auto race = std::make_shared<Race>();
  // The timer and the load each hold the Race and copies of emit and done. The timer answers only
  // if the load has not settled first.
  shell::Runtime::global().spawn_after(options.load_limit, [race, emit, done] {
    if (!race->settle()) return;
    emit(kTimedOutEvent);
    done(R::fail(kTimedOut));
  });

  // A caller-supplied load replaces the loader's own load.
  auto load = options.load ? std::move(options.load) : [](const aws::ConfigLoader& l) { return l.load(); };
  shell::Runtime::global().spawn_blocking([race, loader = std::move(loader), load = std::move(load), emit, done,
                                           config = std::move(config)] {
    aws::LoadedConfig loaded;
    try {
      loaded = load(loader);
    } catch (...) {
      // The load has no failure of its own; should it throw, the session keeps
      // its region and has no credentials provider.
      loaded = aws::LoadedConfig{loader.given_region(), nullptr};
    }
    // Settling comes before the session is written, so a late load never replaces the session
    // after the time-out has been answered.
    if (!race->settle()) return;  // the limit has passed: the result is dropped
    emit("AWS configuration loaded. Updating state...");
    AwsSession session{std::move(loaded.region), std::move(loaded.credentials_provider)};
    config.session->write([session = std::move(session), emit, done](SessionLock::WriteGuard guard) {
      *guard = session;
      emit("Authentication successful.");
      // The guard is released before done, so the answer runs without the write lock held.
      guard.release();
      done(std::string(kAuthenticated));
    });
  });
}

void authenticate_command(AuthPayload payload, SharedConfig config, shell::AppHandle app, Reply<std::string> done) {
  authenticate(
      std::move(payload), std::move(config), [app](const std::string& line) { emit_auth_progress(app, line); },
      std::move(done));
}

void to_json(shell::Json& json, const CredentialsAnswer& answer) {
  json = shell::Json::object();
  json["access_key_id"] = answer.access_key_id;
  json["region"] = answer.region ? shell::Json(*answer.region) : shell::Json(nullptr);
  json["secret_access_key"] = answer.secret_access_key.reveal();
  json["session_token"] = answer.session_token ? shell::Json(answer.session_token->reveal()) : shell::Json(nullptr);
}

void get_credentials(SharedConfig config, Reply<CredentialsAnswer> done) {
  using R = shell::Result<CredentialsAnswer>;
  config.session->read([done](SessionLock::ReadGuard guard) {
    // The guard dereferences to the optional session. The first check is for no session yet; the
    // second is for a session whose load gave no provider.
    if (!guard->has_value()) return done(R::fail("Not authenticated"));
    if (!(*guard)->credentials_provider) return done(R::fail("No credentials provider configured"));
    // The read lock stays held while the provider works, which may block.
    auto held = std::make_shared<SessionLock::ReadGuard>(std::move(guard));
    shell::Runtime::global().spawn_blocking([held, done] {
      // Three dereferences: the shared_ptr, the guard, then the optional.
      const AwsSession& session = ***held;
      aws::CredentialsResult result = aws::CredentialsError::unhandled("not resolved");
      try {
        result = session.credentials_provider->provide_credentials();
      } catch (...) {
        // A throwing provider becomes an error result, so done is still called and the lock still
        // released.
        result = aws::CredentialsError::unhandled("the credentials provider failed unexpectedly");
      }
      if (auto* error = std::get_if<aws::CredentialsError>(&result)) {
        // On both paths the lock is released before done, so the reply runs without the session
        // lock held.
        held->release();
        return done(R::fail(error->text()));
      }
      auto& credentials = std::get<aws::Credentials>(result);
      // The region is copied from the session before the release, because `session` refers into
      // the locked state.
      CredentialsAnswer answer{std::move(credentials.access_key_id), session.region,
                               std::move(credentials.secret_access_key), std::move(credentials.session_token)};
      held->release();
      done(std::move(answer));
    });
  });
}

}  // namespace state
