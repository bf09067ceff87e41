#pragma once
// The backend's own AWS session: empty at start-up, written by `authenticate`,
// read by `get_credentials`. One value is registered with the shell as managed
// state; copies of a SharedConfig share the same lock and session.
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "shell/async_rwlock.hpp"
#include "state/aws_credentials.hpp"
#include "state/secret.hpp"

namespace state {

// A loaded AWS configuration: its region and the provider that produces its
// credentials on request (none when the configuration has no credentials).
struct AwsSession {
  std::optional<std::string> region;
  std::shared_ptr<const aws::CredentialsProvider> credentials_provider;

  friend bool operator==(const AwsSession&, const AwsSession&) = default;
  friend std::ostream& operator<<(std::ostream& os, const AwsSession& s) {
    return os << "AwsSession{region=" << s.region.value_or("(none)")
              << ", credentials_provider=" << (s.credentials_provider ? "set" : "(none)") << "}";
  }
};

using SessionLock = shell::AsyncRwLock<std::optional<AwsSession>>;

struct SharedConfig {
  std::shared_ptr<SessionLock> session = std::make_shared<SessionLock>();
};

}  // namespace state
