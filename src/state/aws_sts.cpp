/*
 * Calls STS over HTTP. assume_role and assume_role_with_web_identity build their form pairs and
 * pass them to sts_call. sts_call checks the region, picks the endpoint and splits it with
 * libcurl's URL parser into host, port and path. It signs with Signature Version 4 only when it is
 * given source credentials, sends the request through http_send and passes the answer to
 * read_sts_answer. read_sts_answer reads the XML as texts keyed by element path and turns them
 * into Credentials or a provider error.
 */
#include "state/aws_sts.hpp"

#include <curl/curl.h>
#include <glib.h>

#include <algorithm>
#include <memory>
#include <string_view>

#include "state/aws_http.hpp"
#include "state/aws_sigv4.hpp"
#include "state/xml_texts.hpp"

namespace state::aws {
namespace {

// Signed for when the target names no region, matching the global endpoint that sts_endpoint picks
// for an empty region.
constexpr const char* kGlobalSigningRegion = "us-east-1";
constexpr const char* kStsVersion = "2011-06-15";

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// The text stays null when curl_url_get sets nothing, so a null host marks an endpoint without
// one.
struct CurlText {
  char* text = nullptr;
  ~CurlText() { curl_free(text); }
};

// A text of blanks only becomes empty; " AKIA \n" becomes "AKIA".
std::string trimmed(std::string s) {
  const auto* blanks = " \t\r\n";
  s.erase(0, s.find_first_not_of(blanks));
  s.erase(s.find_last_not_of(blanks) + 1);
  return s;
}

// Sends one STS action (its form pairs after Action and Version), signed with
// `signer` when there is one, and reads the credentials of its answer.
// An error's message goes into the detail only with `with_message` (an error
// about a web identity token may quote the token).
CredentialsResult sts_call(const std::string& action, const Pairs& parameters, const StsTarget& target,
                           const Credentials* signer, const char* provider_name, bool with_message) {
  // An empty region is allowed (global endpoint); any other goes into a host name, so it must pass
  // is_valid_region first.
  if (!target.region.empty() && !is_valid_region(target.region)) {
    return CredentialsError::invalid_configuration("the region is not a valid host name part");
  }
  const std::string endpoint = target.endpoint.empty() ? sts_endpoint(target.region) : target.endpoint;
  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, endpoint.c_str(), 0) != CURLUE_OK) {
    return CredentialsError::invalid_configuration("the STS endpoint is not a valid URL");
  }
  CurlText host, port, path;
  curl_url_get(url.get(), CURLUPART_HOST, &host.text, 0);
  curl_url_get(url.get(), CURLUPART_PORT, &port.text, 0);  // set only when the URL names one
  curl_url_get(url.get(), CURLUPART_PATH, &path.text, 0);
  if (!host.text) return CredentialsError::invalid_configuration("the STS endpoint has no host");

  // Action and Version always come first, then the caller's pairs in their given order.
  Pairs form = {{"Action", action}, {"Version", kStsVersion}};
  form.insert(form.end(), parameters.begin(), parameters.end());

  HttpRequest request;
  request.method = "POST";
  request.url = endpoint;
  request.body = form_encode(form);
  request.timeout = target.timeout;
  const std::string content_type = "application/x-www-form-urlencoded; charset=utf-8";
  if (signer) {
    SigningInput input;
    input.method = "POST";
    // The signed host keeps an explicit port, as "sts.example:8443".
    input.host = std::string(host.text) + (port.text ? std::string(":") + port.text : std::string());
    input.path = path.text ? path.text : "/";
    // The content type is handed to the signer as a header, and the same text goes out in the
    // unsigned branch.
    input.headers = {{"content-type", content_type}};
    input.body = request.body;
    input.region = target.region.empty() ? kGlobalSigningRegion : target.region;
    input.service = "sts";
    input.time = std::chrono::system_clock::now();
    request.headers = sign_v4(input, *signer).headers;
  } else {
    request.headers = {{"content-type", content_type}};
  }
  // Added after signing, so accept is never among the signed headers.
  request.headers.emplace_back("accept", "text/xml");

  const HttpResult sent = http_send(request);
  if (const auto* failure = std::get_if<HttpFailure>(&sent)) {
    // The error names target.limit, the limit of the whole resolution, not the request's own
    // timeout.
    if (failure->timed_out) return CredentialsError::timed_out(target.limit, "STS " + action + " did not answer in time");
    return CredentialsError::provider_error("STS " + action + " request failed: " + failure->text);
  }
  return read_sts_answer(action, std::get<HttpAnswer>(sent), with_message, provider_name);
}

// Short printable ASCII without blanks: what an error code is.
bool is_plain_code(const std::string& code) {
  // Accepts 1 to 99 characters from '!' to '~'. Where char is signed, bytes of 0x80 and above are
  // negative and fail the test too.
  return !code.empty() && code.size() < 100 &&
         std::all_of(code.begin(), code.end(), [](char c) { return c > 0x20 && c < 0x7f; });
}

// A message fit for a detail: no control characters.
bool is_plain_message(const std::string& message) {
  // Rejects empty text, text of 2000 or more characters, C0 controls and DEL. Bytes of 0x80 and
  // above pass whether char is signed or not, so UTF-8 text passes.
  return !message.empty() && message.size() < 2000 &&
         std::none_of(message.begin(), message.end(), [](char c) { return (c >= 0 && c < 0x20) || c == 0x7f; });
}

}  // namespace

CredentialsResult read_sts_answer(const std::string& action, const HttpAnswer& answer, bool with_message,
                                  const char* provider_name) {
  auto texts = xml_texts(answer.body);
  // The status is checked before the XML, so a refusal with an unreadable body still reports its
  // status.
  if (answer.status != 200) {
    std::string detail = "STS " + action + " answered HTTP " + std::to_string(answer.status);
    if (texts) {
      const std::string code = trimmed((*texts)["ErrorResponse/Error/Code"]);
      const std::string message = trimmed((*texts)["ErrorResponse/Error/Message"]);
      if (is_plain_code(code)) detail += ": " + code;
      if (with_message && is_plain_message(message)) detail += ": " + message;
    }
    return CredentialsError::provider_error(detail);
  }
  if (!texts) return CredentialsError::provider_error("STS " + action + " answered no valid XML");

  // For "AssumeRole" this is "AssumeRoleResponse/AssumeRoleResult/Credentials/".
  const std::string base = action + "Response/" + action + "Result/Credentials/";
  Credentials out;
  out.access_key_id = trimmed((*texts)[base + "AccessKeyId"]);
  out.secret_access_key = Secret(trimmed((*texts)[base + "SecretAccessKey"]));
  std::string token = trimmed((*texts)[base + "SessionToken"]);
  if (!token.empty()) out.session_token = Secret(std::move(token));
  if (out.access_key_id.empty() || out.secret_access_key.empty()) {
    return CredentialsError::provider_error("STS " + action + " answered no credentials");
  }
  const std::string expiration = trimmed((*texts)[base + "Expiration"]);
  // A missing expiration leaves expiry unset; one that is present but unreadable is an error.
  if (!expiration.empty()) {
    out.expiry = parse_aws_time(expiration);
    if (!out.expiry) return CredentialsError::provider_error("STS " + action + " answered an unreadable expiration");
  }
  out.provider_name = provider_name;
  return out;
}

std::string sts_endpoint(const std::string& region) {
  return region.empty() ? std::string("https://sts.amazonaws.com/") : "https://sts." + region + ".amazonaws.com/";
}

bool is_valid_region(const std::string& region) {
  // 63 is the longest a host name label may be.
  if (region.empty() || region.size() > 63) return false;
  for (unsigned char c : region)
    if (!g_ascii_isalnum(c) && c != '-') return false;
  return true;
}

CredentialsResult assume_role(const Credentials& source, const AssumeRoleRequest& request) {
  Pairs parameters = {{"RoleArn", request.role_arn}, {"RoleSessionName", request.session_name}};
  if (request.external_id) parameters.emplace_back("ExternalId", *request.external_id);
  if (request.duration_seconds) parameters.emplace_back("DurationSeconds", std::to_string(*request.duration_seconds));
  // The request passes as its StsTarget part. STS's message may appear in errors here, unlike for
  // a web identity.
  return sts_call("AssumeRole", parameters, request, &source, "AssumeRole", true);
}

Pairs web_identity_parameters(const WebIdentityRequest& request) {
  return {{"RoleArn", request.role_arn},
          {"RoleSessionName", request.session_name},
          {"WebIdentityToken", request.web_identity_token.reveal()}};
}

CredentialsResult assume_role_with_web_identity(const WebIdentityRequest& request) {
  const Pairs parameters = web_identity_parameters(request);
  // with_message is false because an error message about the token may quote it.
  return sts_call("AssumeRoleWithWebIdentity", parameters, request, nullptr, "AssumeRoleWithWebIdentity", false);
}

}  // namespace state::aws
