#pragma once
// STS over libcurl: AssumeRole signed with Signature Version 4, and the
// unsigned AssumeRoleWithWebIdentity.
#include <chrono>
#include <optional>
#include <string>

#include "state/aws_credentials.hpp"
#include "state/aws_http.hpp"
#include "state/aws_sigv4.hpp"

namespace state::aws {

// Where and how long: shared by every STS call.
struct StsTarget {
  // The signing region; empty: the global endpoint, signed for us-east-1.
  std::string region;
  // Where to send it; empty: sts_endpoint(region).
  std::string endpoint;
  // The time the request may take.
  std::chrono::milliseconds timeout{10000};
  // The limit a time-out names (the limit of the whole resolution).
  std::chrono::seconds limit{10};
};

struct AssumeRoleRequest : StsTarget {
  std::string role_arn;
  std::string session_name;
  std::optional<std::string> external_id;
  std::optional<long> duration_seconds;
};

struct WebIdentityRequest : StsTarget {
  std::string role_arn;
  std::string session_name;
  // The token itself: it travels in the request's body and nowhere else.
  Secret web_identity_token;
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

// The same for a web identity token, unsigned; provider name "AssumeRoleWithWebIdentity".
CredentialsResult assume_role_with_web_identity(const WebIdentityRequest& request);

// The form pairs of an AssumeRoleWithWebIdentity request after Action and
// Version (the token travels there, form-encoded, and nowhere else).
Pairs web_identity_parameters(const WebIdentityRequest& request);

// The credentials in STS's answer to `action`: the texts under
// ACTIONResponse/ACTIONResult/Credentials/, trimmed. Any other answer is a
// provider error; for a status other than 200 the detail names the status and
// the error's code (when it is short printable ASCII without blanks) and, only
// with `with_message`, its message (when it holds no control character).
CredentialsResult read_sts_answer(const std::string& action, const HttpAnswer& answer, bool with_message,
                                  const char* provider_name);

}  // namespace state::aws
