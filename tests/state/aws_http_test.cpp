// The backend's own HTTP requests: a header that cannot be sent stops the
// request before anything leaves, and the time arithmetic of limits and
// lifetimes stops at the clock's ends instead of overflowing.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "fake_http_server.hpp"
#include "state/aws_http.hpp"
#include "state/aws_process.hpp"
#include "state/saturating_time.hpp"

namespace {

using namespace std::chrono_literals;
using state_test::FakeHttpServer;

// One header added to an otherwise valid request. The expected refusal text is compared exactly.
struct HeaderCase {
  const char* label;
  std::string name;
  std::string value;
  std::string refusal;  // empty: sent
  friend void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.label; }
};

class Headers : public testing::TestWithParam<HeaderCase> {};

// Checks happen before any connection is made. A refusal is not a timeout, and the server records
// no request.
TEST_P(Headers, AreCheckedBeforeAnythingIsSent) {
  const auto& c = GetParam();
  FakeHttpServer server([](const FakeHttpServer::Request&) { return FakeHttpServer::Response{200, "ok"}; });
  state::aws::HttpRequest request;
  request.url = server.url();
  // A valid accept header comes first, so the checks must look at every header and not only the
  // first one.
  request.headers = {{"accept", "text/plain"}, {c.name, c.value}};
  const auto result = state::aws::http_send(request);
  if (c.refusal.empty()) {
    ASSERT_TRUE(std::holds_alternative<state::aws::HttpAnswer>(result)) << std::get<state::aws::HttpFailure>(result).text;
    ASSERT_EQ(server.requests().size(), 1u);
    // The server records headers by the names as sent; at() throws if the header is missing.
    EXPECT_EQ(server.requests()[0].headers.at(c.name), c.value);
    return;
  }
  ASSERT_TRUE(std::holds_alternative<state::aws::HttpFailure>(result));
  const auto& failure = std::get<state::aws::HttpFailure>(result);
  EXPECT_FALSE(failure.timed_out);
  EXPECT_EQ(failure.text, c.refusal);
  EXPECT_TRUE(server.requests().empty()) << "nothing reached the server";
}

// The refusal names the header whose value is bad, but it never quotes the value.
const std::string kBreak = "the value of the header x-token holds a line break or a NUL character; nothing was sent";
const std::string kBadName = "a header name is not a valid HTTP token; nothing was sent";

// CR, LF or NUL anywhere in a value refuses the request, while non-ASCII bytes and blanks in a
// value are sent. A name must be a non-empty token, with no colon, blank or line break. The nul
// case builds its string with an explicit length of 10, so the NUL and the "x" after it are kept.
INSTANTIATE_TEST_SUITE_P(
    Cases, Headers,
    testing::Values(HeaderCase{"plain", "x-token", "abc/+=.~ with blanks", ""},
                    HeaderCase{"non_ascii_value", "x-token", "caf\xC3\xA9", ""},
                    HeaderCase{"cr_lf", "x-token", "secret-1\r\nx-injected: 1", kBreak},
                    HeaderCase{"lf", "x-token", "secret-1\nx-injected: 1", kBreak},
                    HeaderCase{"cr", "x-token", "secret-1\rx", kBreak},
                    HeaderCase{"nul", "x-token", std::string("secret-1\0x", 10), kBreak},
                    HeaderCase{"trailing_lf", "x-token", "secret-1\n", kBreak},
                    HeaderCase{"empty_name", "", "v", kBadName},
                    HeaderCase{"name_with_colon", "x-a: b", "v", kBadName},
                    HeaderCase{"name_with_line_break", "x-a\r\nx-b", "v", kBadName},
                    HeaderCase{"name_with_blank", "x a", "v", kBadName}),
    [](const auto& info) { return std::string(info.param.label); });

// Every result that would overflow stays at time_point::max() or min(). Subtracting seconds::min()
// is a huge forward step, so it ends at max().
TEST(SaturatingTime, StopsAtTheClocksEnds) {
  using Clock = std::chrono::system_clock;
  using state::saturating_add;
  using state::saturating_sub;
  const auto now = Clock::now();
  EXPECT_EQ(saturating_add(now, std::chrono::seconds(3600)), now + 1h);
  EXPECT_EQ(saturating_add(now, std::chrono::seconds(-3600)), now - 1h);
  EXPECT_EQ(saturating_add(now, std::chrono::seconds(10'000'000'000LL)), Clock::time_point::max());
  EXPECT_EQ(saturating_add(now, std::chrono::seconds::max()), Clock::time_point::max());
  EXPECT_EQ(saturating_add(now, std::chrono::seconds::min()), Clock::time_point::min());
  EXPECT_EQ(saturating_add(Clock::time_point::max(), 1ns), Clock::time_point::max());
  EXPECT_EQ(saturating_sub(Clock::time_point::min() + 1min, 15min), Clock::time_point::min());
  EXPECT_EQ(saturating_sub(Clock::time_point::max(), 15min), Clock::time_point::max() - 15min);
  EXPECT_EQ(saturating_sub(now, std::chrono::seconds::min()), Clock::time_point::max());
  // No clamping happens here, because the sum fits: in nanosecond units, −2^63 plus (2^63 − 1) is
  // −1.
  EXPECT_EQ(saturating_add(Clock::time_point::min(), std::chrono::nanoseconds::max()), Clock::time_point(-1ns));
  // saturating_sum does the same for two durations: 1000ms + 999ms is exactly 1999ms, but max plus
  // anything stays max.
  EXPECT_EQ(state::saturating_sum(std::chrono::milliseconds::max(), 999ms), std::chrono::milliseconds::max());
  EXPECT_EQ(state::saturating_sum(1000ms, 999ms), 1999ms);
}

// A Deadline built from milliseconds::max() must neither overflow to a past time nor give a
// negative or zero limit.
TEST(SaturatingTime, ALimitWithoutEndIsNoLimitAtAll) {
  const state::aws::Deadline forever(std::chrono::milliseconds::max());
  EXPECT_GT(forever.remaining(), 24h * 365 * 100);
  EXPECT_GT(forever.limit(), std::chrono::seconds(0));

  // The helper runs without a shell, so the command calls /bin/sh -c itself to echo the JSON. The
  // largest limit must still let it finish normally.
  auto result = state::aws::run_credential_process(
      R"(/bin/sh -c 'echo "{\"Version\":1,\"AccessKeyId\":\"AKID\",\"SecretAccessKey\":\"s\"}"')",
      std::chrono::milliseconds::max());
  ASSERT_TRUE(std::holds_alternative<state::aws::Credentials>(result)) << std::get<state::aws::CredentialsError>(result);
  EXPECT_EQ(std::get<state::aws::Credentials>(result).access_key_id, "AKID");
}

}  // namespace
