#pragma once
// The backend's own AWS session: empty at start-up, written by `authenticate`,
// read by `get_credentials`. One value is registered with the shell as managed
// state; copies of a SharedConfig share the same lock and session.
#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>

#include "shell/async_rwlock.hpp"

namespace state {

// A secret text (secret access key, session token). It has no conversion to a
// string, no JSON conversion, and prints as "[redacted]" on any stream (also in
// test failure messages), so it cannot reach a log or an error text by accident.
// `reveal()` is for the one place that must hand it on.
class Secret {
 public:
  Secret() = default;
  explicit Secret(std::string text) : text_(std::move(text)) {}
  const std::string& reveal() const { return text_; }
  bool empty() const { return text_.empty(); }
  friend bool operator==(const Secret&, const Secret&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Secret&) { return os << "[redacted]"; }

 private:
  std::string text_;
};

// A loaded AWS configuration: its region and the credentials it resolved to.
struct AwsSession {
  std::optional<std::string> region;
  std::string access_key_id;
  Secret secret_access_key;
  std::optional<Secret> session_token;
  std::optional<std::chrono::system_clock::time_point> expiry;

  friend bool operator==(const AwsSession&, const AwsSession&) = default;
  friend std::ostream& operator<<(std::ostream& os, const AwsSession& s) {
    return os << "AwsSession{region=" << s.region.value_or("(none)") << ", access_key_id=" << s.access_key_id
              << ", secret_access_key=[redacted], session_token=" << (s.session_token ? "[redacted]" : "(none)")
              << "}";
  }
};

using SessionLock = shell::AsyncRwLock<std::optional<AwsSession>>;

struct SharedConfig {
  std::shared_ptr<SessionLock> session = std::make_shared<SessionLock>();
};

}  // namespace state
