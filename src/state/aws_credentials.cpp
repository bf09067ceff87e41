/*
 * Implements the fixed texts of credentials errors, a provider that answers stored credentials,
 * the parsing of AWS expiration times clamped to the clock's range, and the building of typed
 * credentials.
 */
#include "state/aws_credentials.hpp"

#include <glib.h>

#include <utility>

namespace state::aws {

std::string CredentialsError::text() const {
  switch (kind_) {
    case Kind::NotLoaded:
      return "the credential provider was not enabled";
    case Kind::TimedOut:
      // after_ is set only by timed_out; a limit of 10 seconds reads "credentials provider timed
      // out after 10 seconds".
      return "credentials provider timed out after " + std::to_string(after_.count()) + " seconds";
    case Kind::InvalidConfiguration:
      return "the credentials provider was not properly configured";
    case Kind::ProviderError:
      return "an error occurred while loading credentials";
    // Unhandled breaks out to the generic text below, which also covers any value outside the
    // listed kinds.
    case Kind::Unhandled:
      break;
  }
  return "unexpected credentials error";
}

namespace {

class FixedProvider final : public CredentialsProvider {
 public:
  explicit FixedProvider(Credentials c) : credentials_(std::move(c)) {}
  // Returns a copy of the stored credentials on every call; the object never changes after
  // construction.
  CredentialsResult provide_credentials() const override { return credentials_; }

 private:
  Credentials credentials_;
};

}  // namespace

std::shared_ptr<const CredentialsProvider> fixed_credentials(Credentials credentials) {
  return std::make_shared<FixedProvider>(std::move(credentials));
}

std::optional<std::chrono::system_clock::time_point> parse_aws_time(const std::string& text) {
  using Clock = std::chrono::system_clock;
  GDateTime* t = g_date_time_new_from_iso8601(text.c_str(), nullptr);
  if (!t) return std::nullopt;
  const gint64 seconds = g_date_time_to_unix(t);
  const gint64 micros = g_date_time_get_microsecond(t);
  g_date_time_unref(t);
  // The clock counts nanoseconds in 64 bits (years 1678 to 2262): a later time
  // never comes, an earlier one has long passed.
  constexpr auto kLatest = std::chrono::duration_cast<std::chrono::seconds>(Clock::duration::max()).count() - 1;
  constexpr auto kEarliest = std::chrono::duration_cast<std::chrono::seconds>(kLongAgo.time_since_epoch()).count();
  // kLatest lies one second below the clock's maximum, so adding up to 999999 microseconds below
  // cannot overflow; a year-9999 time returns max() directly.
  if (seconds >= kLatest) return Clock::time_point::max();
  // Any time at or before kLongAgo returns kLongAgo itself, which keeps a day of room above min()
  // for subtractions.
  if (seconds <= kEarliest) return kLongAgo;
  return Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(seconds) +
                                                                       std::chrono::microseconds(micros)));
}

Credentials manual_credentials(std::string access_key_id, Secret secret_access_key,
                               std::optional<Secret> session_token) {
  Credentials c;
  c.access_key_id = std::move(access_key_id);
  c.secret_access_key = std::move(secret_access_key);
  c.session_token = std::move(session_token);
  // expiry is left empty.
  c.provider_name = "manual";
  return c;
}

}  // namespace state::aws
