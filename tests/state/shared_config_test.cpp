/*
 * Tests that credentials and sessions, printed through gtest or a stream, keep the secret key and
 * session token out of the text, and that a copy of a SharedConfig sees a session written through
 * the original. The second test makes a read, a write, then a read on the shared session lock. It
 * then polls until the last callback has set step to 3.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>

#include "state/shared_config.hpp"

namespace {

using namespace std::chrono_literals;

state::aws::Credentials credentials() {
  return state::aws::manual_credentials("AKIDEXAMPLE", state::Secret("wJalrSECRETKEY"), state::Secret("FwoGTOKEN"));
}

state::AwsSession session() {
  state::AwsSession s;
  s.region = "eu-west-1";
  s.credentials_provider = state::aws::fixed_credentials(credentials());
  return s;
}

TEST(SharedConfig, PrintingCredentialsNeverShowsTheirSecrets) {
  const auto c = credentials();
  std::ostringstream streamed;
  // Streams the credentials, the secret and the token too, so operator<< is checked separately
  // from gtest's printers.
  streamed << c << c.secret_access_key << *c.session_token;
  for (const std::string& text : {testing::PrintToString(c), testing::PrintToString(c.secret_access_key),
                                  testing::PrintToString(c.session_token), testing::PrintToString(session()),
                                  streamed.str()}) {
    EXPECT_EQ(text.find("SECRETKEY"), std::string::npos) << "secret key printed";
    EXPECT_EQ(text.find("TOKEN"), std::string::npos) << "session token printed";
  }
  // The access key id must still appear, so the checks above cannot pass just because nothing was
  // printed.
  EXPECT_NE(testing::PrintToString(c).find("AKIDEXAMPLE"), std::string::npos);
}

TEST(SharedConfig, StartsEmptyAndCopiesShareOneSession) {
  state::SharedConfig config;
  state::SharedConfig copy = config;
  std::atomic<int> step{0};
  std::atomic<bool> empty_at_start{false}, seen_by_copy{false};
  config.session->read([&](state::SessionLock::ReadGuard g) {
    empty_at_start = !g->has_value();
    step = 1;
  });
  config.session->write([&](state::SessionLock::WriteGuard g) {
    *g = session();
    step = 2;
  });
  copy.session->read([&](state::SessionLock::ReadGuard g) {
    seen_by_copy = g->has_value() && (*g)->region == "eu-west-1" && (*g)->credentials_provider;
    step = 3;
  });
  // Waits at most 500 × 10 ms = 5 s; if step is still not 3, the ASSERT stops the test before the
  // flags are read.
  for (int i = 0; i < 500 && step != 3; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(step, 3);
  EXPECT_TRUE(empty_at_start);
  EXPECT_TRUE(seen_by_copy);
}

}  // namespace
