#pragma once
// Container credentials: the endpoint that a container's platform offers its
// tasks (AWS_CONTAINER_CREDENTIALS_RELATIVE_URI, ..._FULL_URI).
#include <optional>
#include <string>

#include "state/aws_credentials.hpp"
#include "state/aws_http.hpp"

namespace state::aws {

struct ContainerSettings {
  std::optional<std::string> relative_uri;         // AWS_CONTAINER_CREDENTIALS_RELATIVE_URI
  std::optional<std::string> full_uri;             // AWS_CONTAINER_CREDENTIALS_FULL_URI
  std::optional<std::string> authorization_token;  // AWS_CONTAINER_AUTHORIZATION_TOKEN
  std::optional<std::string> token_file;           // AWS_CONTAINER_AUTHORIZATION_TOKEN_FILE
  // Where a relative URI points (tests point it elsewhere).
  std::string relative_base = "http://169.254.170.2";

  bool configured() const { return relative_uri.has_value() || full_uri.has_value(); }
};

// Whether a full URI may be asked: http or https to a loopback address
// (127.0.0.0/8, ::1, "localhost") or one of the container hosts 169.254.170.2,
// 169.254.170.23 and fd00:ec2::23.
bool is_allowed_container_url(const std::string& url);

// Asks the endpoint, directly (never through a proxy): a relative URI (which
// must begin with "/") takes precedence over a full one. The Authorization
// header carries the token file's text (its trailing white space removed),
// else the token variable; one holding a line break is refused. The answer is
// JSON with AccessKeyId, SecretAccessKey and optionally Token and Expiration.
// Provider name "EcsContainer". Not loaded when neither URI is set.
CredentialsResult container_credentials(const ContainerSettings& settings, const Deadline& deadline);

}  // namespace state::aws
