#include "state/aws_credentials.hpp"

#include <glib.h>

#include <utility>

namespace state::aws {

std::string CredentialsError::text() const {
  switch (kind_) {
    case Kind::NotLoaded:
      return "the credential provider was not enabled";
    case Kind::TimedOut:
      return "credentials provider timed out after " + std::to_string(after_.count()) + " seconds";
    case Kind::InvalidConfiguration:
      return "the credentials provider was not properly configured";
    case Kind::ProviderError:
      return "an error occurred while loading credentials";
    case Kind::Unhandled:
      break;
  }
  return "unexpected credentials error";
}

namespace {

class FixedProvider final : public CredentialsProvider {
 public:
  explicit FixedProvider(Credentials c) : credentials_(std::move(c)) {}
  CredentialsResult provide_credentials() const override { return credentials_; }

 private:
  Credentials credentials_;
};

}  // namespace

std::shared_ptr<const CredentialsProvider> fixed_credentials(Credentials credentials) {
  return std::make_shared<FixedProvider>(std::move(credentials));
}

std::optional<std::chrono::system_clock::time_point> parse_aws_time(const std::string& text) {
  GDateTime* t = g_date_time_new_from_iso8601(text.c_str(), nullptr);
  if (!t) return std::nullopt;
  const auto micros =
      std::chrono::microseconds(g_date_time_to_unix(t) * 1000000 + g_date_time_get_microsecond(t));
  g_date_time_unref(t);
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(micros));
}

Credentials manual_credentials(std::string access_key_id, Secret secret_access_key,
                               std::optional<Secret> session_token) {
  Credentials c;
  c.access_key_id = std::move(access_key_id);
  c.secret_access_key = std::move(secret_access_key);
  c.session_token = std::move(session_token);
  c.provider_name = "manual";
  return c;
}

}  // namespace state::aws
