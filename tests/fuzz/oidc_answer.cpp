// The reader of an OIDC CreateToken answer that refreshes a cached token: the
// first byte picks the status and the time the request was sent (near either
// end of the clock's range, or now), the rest is the body. Besides not
// crashing: an accepted answer leaves a token that a header can carry and an
// expiry that reads back no earlier than the request (never a wrapped time),
// with the cache's other members as they were; a refused one says why in a
// text of our own, without control characters.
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

const shell::Json& cached() {
  static const shell::Json token = {{"startUrl", "https://example.awsapps.com/start"},
                                    {"region", "us-east-1"},
                                    {"accessToken", "cached-access"},
                                    {"expiresAt", "2024-01-01T00:00:00Z"},
                                    {"refreshToken", "cached-refresh"},
                                    {"clientId", "client-1"},
                                    {"clientSecret", "client-secret-1"},
                                    {"registrationExpiresAt", "2030-01-01T00:00:00Z"}};
  return token;
}

bool printable(const std::string& s) {
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7f) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::set<std::string> kFixed = {
      "OIDC CreateToken answered no token",
      "OIDC CreateToken answered a token that holds a line break or a NUL character",
      "OIDC CreateToken answered a negative expiresIn",
  };
  if (size == 0) return 0;
  const std::uint8_t pick = data[0];
  static constexpr long kStatuses[] = {200, 200, 200, 200, 200, 400, 401, 500};
  state::aws::HttpAnswer answer{kStatuses[pick & 7], std::string(reinterpret_cast<const char*>(data + 1), size - 1)};
  const Clock::time_point starts[] = {Clock::time_point(std::chrono::seconds(1'700'000'000)),
                                      Clock::time_point::max() - std::chrono::hours(1), state::aws::kLongAgo,
                                      Clock::now()};
  const Clock::time_point started = starts[(pick >> 3) & 3];

  auto result = state::aws::apply_oidc_answer(cached(), answer, started);
  if (const auto* error = std::get_if<CredentialsError>(&result)) {
    const std::string& detail = error->detail();
    const std::string prefix = "OIDC CreateToken answered HTTP " + std::to_string(answer.status);
    fuzz::check(kFixed.count(detail) == 1 || (answer.status != 200 && detail.starts_with(prefix)),
                "a refusal is one of our own texts");
    fuzz::check(printable(detail), "a refusal holds no control character");
    fuzz::check(detail.find("cached-refresh") == std::string::npos || answer.body.find("cached-refresh") != std::string::npos,
                "the cached refresh token never shows");
    return 0;
  }
  fuzz::check(answer.status == 200, "only a 200 answer refreshes");
  const shell::Json& fresh = std::get<shell::Json>(result);
  fuzz::check(fresh.is_object(), "the refreshed token is an object");
  const std::string token = fresh["accessToken"].get<std::string>();
  fuzz::check(!token.empty(), "the refreshed token is not empty");
  fuzz::check(state::aws::header_refusal("x-amz-sso_bearer_token", token) == std::nullopt, "a header can carry it");
  auto expiry = state::aws::parse_aws_time(fresh["expiresAt"].get<std::string>());
  fuzz::check(expiry.has_value(), "the expiry reads back");
  fuzz::check(*expiry >= std::chrono::floor<std::chrono::seconds>(started) - std::chrono::seconds(1),
              "the expiry never lies before the request");
  for (const char* key : {"startUrl", "region", "clientId", "clientSecret", "registrationExpiresAt"}) {
    fuzz::check(fresh[key] == cached()[key], "the other members stay as they were");
  }
  fuzz::check(fresh["refreshToken"].is_string() && !fresh["refreshToken"].get<std::string>().empty(),
              "a refresh token stays");
  // What the provider writes to the cache file, and reads back next time.
  fuzz::check(std::holds_alternative<state::aws::SsoCachedToken>(state::aws::read_sso_cache(fresh.dump(2))),
              "the written cache reads back");
  return 0;
}
