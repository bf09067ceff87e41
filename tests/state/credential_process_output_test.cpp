// The reader of a credential process's output, on its own.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <variant>

#include "state/aws_process.hpp"

namespace {

using Clock = std::chrono::system_clock;
using state::aws::Credentials;
using state::aws::CredentialsError;
using state::aws::read_credential_process_output;

// The fuzzer's first find: an expiration in the year 9323 (with an offset and
// a fraction) overflowed while being converted to the clock's nanoseconds.
TEST(CredentialProcessOutput, AFarExpirationIsKeptAsNever) {
  auto read = read_credential_process_output(
      R"({"Version": 1, "AccessKeyId": "A", "SecretAccessKey": "S", "Expiration": "9323-05-01T12:00:00.123+02:00"})");
  ASSERT_TRUE(std::holds_alternative<Credentials>(read));
  EXPECT_EQ(std::get<Credentials>(read).expiry, Clock::time_point::max());
}

TEST(CredentialProcessOutput, FailuresAreFixedTextsThatRepeatNothingOfTheOutput) {
  for (const char* output : {"not json s3cr3t", R"(["s3cr3t"])", R"({"Version": 2, "SecretAccessKey": "s3cr3t"})",
                             R"({"Version": 1, "AccessKeyId": "A", "SecretAccessKey": "s3cr3t", "SessionToken": 5})",
                             R"({"Version": 1, "AccessKeyId": "A", "SecretAccessKey": "s3cr3t", "Expiration": "s3cr3t"})"}) {
    auto read = read_credential_process_output(output);
    ASSERT_TRUE(std::holds_alternative<CredentialsError>(read)) << output;
    const auto& e = std::get<CredentialsError>(read);
    EXPECT_EQ(e.detail().find("s3cr3t"), std::string::npos) << e.detail();
    EXPECT_EQ(e.detail().rfind("credential_process ", 0), 0u) << e.detail();
  }
}

}  // namespace
