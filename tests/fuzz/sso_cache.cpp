// The single sign-on token cache reader: any bytes as a cache file's text.
// Besides not crashing: what it accepts has an access token and an expiry
// inside the clock's range; a failure is one of its fixed texts (the file
// holds secrets, none of which may reach a detail); and a refresh applied to
// what it accepted writes a text that reads back as that refresh, keeping the
// file's other members as they were.
#include <chrono>
#include <cstdint>
#include <set>
#include <string>
#include <variant>

#include "fuzz_support.hpp"
#include "state/aws_sso.hpp"

namespace {

using Clock = std::chrono::system_clock;
using state::aws::CredentialsError;
using state::aws::SsoCachedToken;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::set<std::string> kFixed = {
      "there is no readable single sign-on token in the cache; sign in again",
      "the cached single sign-on token is incomplete",
  };
  const std::string text(reinterpret_cast<const char*>(data), size);
  auto read = state::aws::read_sso_cache(text);
  if (const auto* error = std::get_if<CredentialsError>(&read)) {
    fuzz::check(error->kind() == CredentialsError::Kind::InvalidConfiguration, "a bad cache is a configuration fault");
    fuzz::check(kFixed.count(error->detail()) == 1, "a failure is one of the fixed texts");
    return 0;
  }
  const auto& token = std::get<SsoCachedToken>(read);
  fuzz::check(!token.access_token.empty(), "an accepted token is not empty");
  fuzz::check(token.members.is_object(), "the members are an object");
  fuzz::check(token.expires_at >= state::aws::kLongAgo, "the expiry is inside the clock's range");

  // The refresh the provider would write back, and the file it would leave.
  const Clock::time_point started = Clock::time_point(std::chrono::seconds(1'700'000'000));
  state::aws::HttpAnswer answer{200, R"({"accessToken":"fresh-access","expiresIn":3600,"refreshToken":"fresh-refresh"})"};
  auto refreshed = state::aws::apply_oidc_answer(token.members, answer, started);
  fuzz::check(std::holds_alternative<shell::Json>(refreshed), "a good answer refreshes any accepted token");
  const shell::Json& fresh = std::get<shell::Json>(refreshed);
  const std::string written = fresh.dump(2) + "\n";
  auto again = state::aws::read_sso_cache(written);
  fuzz::check(std::holds_alternative<SsoCachedToken>(again), "a written cache reads back");
  const auto& back = std::get<SsoCachedToken>(again);
  fuzz::check(back.access_token.reveal() == "fresh-access", "the refreshed token reads back");
  fuzz::check(back.expires_at == started + std::chrono::hours(1), "the refreshed expiry reads back");
  fuzz::check(back.members["refreshToken"] == "fresh-refresh", "the rotated refresh token is kept");
  for (const auto& [key, value] : token.members.items()) {
    if (key == "accessToken" || key == "expiresAt" || key == "refreshToken") continue;
    fuzz::check(back.members.contains(key) && back.members[key] == value, "the other members stay as they were");
  }
  fuzz::check(back.members.size() <= token.members.size() + 3, "nothing else is added");
  return 0;
}
