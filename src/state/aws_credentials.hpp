#pragma once
// AWS credentials, the errors of resolving them, and the provider interface
// that the backend's session keeps.
#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <variant>

#include "state/secret.hpp"

namespace state::aws {

struct Credentials {
  std::string access_key_id;
  Secret secret_access_key;
  std::optional<Secret> session_token;
  std::optional<std::chrono::system_clock::time_point> expiry;
  // Where they came from: "manual", "Environment", "Profile", "AssumeRole",
  // "AssumeRoleWithWebIdentity", "SSO", "EcsContainer", "CredentialProcess".
  std::string provider_name;

  friend bool operator==(const Credentials&, const Credentials&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Credentials& c) {
    return os << "Credentials{access_key_id=" << c.access_key_id << ", secret_access_key=[redacted], session_token="
              << (c.session_token ? "[redacted]" : "(none)") << ", expiry=" << (c.expiry ? "set" : "(none)")
              << ", provider=" << c.provider_name << "}";
  }
};

// Why no credentials came. `text()` is what a caller shows: one fixed text per
// kind. `detail()` is our own description of the cause, for tests and
// diagnostics; it never holds secret material nor the output of a credential
// process, and it is not part of `text()`.
class CredentialsError {
 public:
  enum class Kind {
    NotLoaded,             // this source has nothing to offer (no variables, no such profile, ...)
    TimedOut,              // a source took longer than its limit
    InvalidConfiguration,  // the settings are incomplete or contradictory
    ProviderError,         // the source was asked and failed (STS refused, the process failed, ...)
    Unhandled,             // anything else
  };

  static CredentialsError not_loaded(std::string detail) { return {Kind::NotLoaded, std::move(detail)}; }
  static CredentialsError timed_out(std::chrono::seconds after, std::string detail) {
    CredentialsError e{Kind::TimedOut, std::move(detail)};
    e.after_ = after;
    return e;
  }
  static CredentialsError invalid_configuration(std::string detail) {
    return {Kind::InvalidConfiguration, std::move(detail)};
  }
  static CredentialsError provider_error(std::string detail) { return {Kind::ProviderError, std::move(detail)}; }
  static CredentialsError unhandled(std::string detail) { return {Kind::Unhandled, std::move(detail)}; }

  Kind kind() const { return kind_; }
  const std::string& detail() const { return detail_; }
  std::string text() const;

  friend std::ostream& operator<<(std::ostream& os, const CredentialsError& e) {
    return os << e.text() << " [" << e.detail() << "]";
  }

 private:
  CredentialsError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}
  Kind kind_;
  std::string detail_;
  std::chrono::seconds after_{0};
};

using CredentialsResult = std::variant<Credentials, CredentialsError>;

// Produces credentials on request. `provide_credentials` may block (read
// files, run a process, call STS): call it from the blocking pool. It may be
// called from several threads at once.
class CredentialsProvider {
 public:
  virtual ~CredentialsProvider() = default;
  virtual CredentialsResult provide_credentials() const = 0;
};

// A provider that always answers the same credentials.
std::shared_ptr<const CredentialsProvider> fixed_credentials(Credentials credentials);

// A time that has long passed, for expirations before it (the clock's range
// begins in 1677); far enough from the clock's minimum that a few hours can
// still be taken off it.
inline constexpr std::chrono::system_clock::time_point kLongAgo =
    std::chrono::system_clock::time_point::min() + std::chrono::hours(24);

// An ISO 8601 time as AWS writes expirations ("2024-05-01T12:00:00Z"), or
// nothing. A time after the clock's range (from 2262 on, such as
// "9999-12-31T23:59:59Z") is the clock's maximum: it never comes. A time
// before kLongAgo (in 1677 or earlier) is kLongAgo.
std::optional<std::chrono::system_clock::time_point> parse_aws_time(const std::string& text);

// Typed access keys: no expiry, provider name "manual".
Credentials manual_credentials(std::string access_key_id, Secret secret_access_key,
                               std::optional<Secret> session_token);

}  // namespace state::aws
