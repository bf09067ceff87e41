// The reader of a credential process's output: any bytes as the output.
// Besides not crashing: what it accepts has both keys, and a failure is one of
// the reader's fixed texts, so nothing of the output (which may hold a secret)
// is ever repeated.
#include <cstdint>
#include <set>
#include <string>
#include <variant>

#include "fuzz_support.hpp"
#include "state/aws_process.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::set<std::string> kFixed = {
      "credential_process printed no JSON object",
      "credential_process output is not of Version 1",
      "credential_process output lacks AccessKeyId or SecretAccessKey",
      "credential_process output has a SessionToken that is not text",
      "credential_process output has an unreadable Expiration",
  };
  const std::string output(reinterpret_cast<const char*>(data), size);
  auto result = state::aws::read_credential_process_output(output);
  if (const auto* c = std::get_if<state::aws::Credentials>(&result)) {
    fuzz::check(!c->access_key_id.empty() && !c->secret_access_key.empty(), "accepted credentials have both keys");
    fuzz::check(c->provider_name == "CredentialProcess", "the provider is named");
    return 0;
  }
  const auto& error = std::get<state::aws::CredentialsError>(result);
  fuzz::check(kFixed.count(error.detail()) == 1, "a failure is one of the fixed texts");
  return 0;
}
