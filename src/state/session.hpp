#pragma once
// The backend's own AWS session: `authenticate` loads a configuration (typed
// keys or a profile) under a time limit and keeps it in SharedConfig;
// `get_credentials` resolves that session's credentials.
//
// Both answer later, through `done`, from a runtime thread. Progress lines go
// to `emit`; in the program that is `emit_auth_progress`, which sends the
// `auth_progress` event.
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "shell/app.hpp"
#include "shell/json.hpp"
#include "shell/result.hpp"
#include "state/aws_config.hpp"
#include "state/secret.hpp"
#include "state/shared_config.hpp"

namespace state {

// The argument of `authenticate`. The secret fields are Secrets from the moment
// they are decoded.
struct AuthPayload {
  std::optional<std::string> auth_type;  // exactly "manual": typed keys; anything else: a profile
  std::optional<std::string> profile;
  std::string region;
  std::optional<std::string> access_key_id;
  std::optional<Secret> secret_access_key;
  std::optional<Secret> session_token;  // empty counts as none
};

template <class T>
using Reply = std::function<void(shell::Result<T>)>;
using ProgressEmitter = std::function<void(const std::string& line)>;

inline constexpr const char* kAuthProgressEvent = "auth_progress";

struct AuthOptions {
  // How long the load may take. The texts of a time-out name the program's limit of 10 seconds.
  std::chrono::milliseconds load_limit{10000};
  // Runs the loader's load (blocking, on the blocking pool); empty: ConfigLoader::load.
  std::function<aws::LoadedConfig(const aws::ConfigLoader&)> load;
  // Handed to the loader.
  aws::ResolverOptions resolver;
};

// Sends `auth_progress` with the line as its payload; a failure to send is ignored.
void emit_auth_progress(const shell::AppHandle& app, const std::string& line);

// Answers "Authenticated successfully", or one of
//   "Access Key ID is required for manual login"
//   "Secret Access Key is required for manual login"
//   "AWS configuration loading timed out after 10 seconds."
// A failed call leaves the stored session as it was. A load that finishes
// after the limit is dropped.
void authenticate(AuthPayload payload, SharedConfig config, ProgressEmitter emit, Reply<std::string> done,
                  AuthOptions options = {});
// The command: progress goes to the application's windows.
void authenticate_command(AuthPayload payload, SharedConfig config, shell::AppHandle app, Reply<std::string> done);

// The answer of `get_credentials`.
struct CredentialsAnswer {
  std::string access_key_id;
  std::optional<std::string> region;
  Secret secret_access_key;
  std::optional<Secret> session_token;

  friend bool operator==(const CredentialsAnswer&, const CredentialsAnswer&) = default;
  friend std::ostream& operator<<(std::ostream& os, const CredentialsAnswer& a) {
    return os << "{access_key_id=" << a.access_key_id << ", region=" << a.region.value_or("(null)")
              << ", secret_access_key=[redacted], session_token=" << (a.session_token ? "[redacted]" : "(null)")
              << "}";
  }
};
// {"access_key_id", "region", "secret_access_key", "session_token"} in this
// order; null for an absent region or token. The one place the secrets leave.
void to_json(shell::Json& json, const CredentialsAnswer& answer);

// Holds the read lock of the session while it resolves the credentials (on the
// blocking pool). Answers the credentials, or "Not authenticated", "No
// credentials provider configured", or the provider's error text.
void get_credentials(SharedConfig config, Reply<CredentialsAnswer> done);

}  // namespace state
