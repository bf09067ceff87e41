#pragma once
// STS AssumeRole over libcurl, signed with Signature Version 4.
#include <chrono>
#include <optional>
#include <string>

#include "state/aws_credentials.hpp"

namespace state::aws {

struct AssumeRoleRequest {
  std::string role_arn;
  std::string session_name;
  std::optional<std::string> external_id;
  std::optional<long> duration_seconds;
  // The signing region; empty: the global endpoint, signed for us-east-1.
  std::string region;
  // Where to send it; empty: sts_endpoint(region).
  std::string endpoint;
  std::chrono::seconds timeout{30};
};

// "https://sts.REGION.amazonaws.com/", or "https://sts.amazonaws.com/" for an empty region.
std::string sts_endpoint(const std::string& region);

// True for a region that may stand in a host name: letters, digits and '-'.
bool is_valid_region(const std::string& region);

// Asks STS for the role's temporary credentials, signing with `source`. The
// answer's provider name is "AssumeRole". A refusal by STS, a transfer failure
// or an answer without credentials is a provider error (its detail names STS's
// error code and message); a transfer slower than `timeout` times out.
CredentialsResult assume_role(const Credentials& source, const AssumeRoleRequest& request);

}  // namespace state::aws
