#include "state/aws_sts.hpp"

#include <curl/curl.h>
#include <glib.h>

#include <memory>
#include <string_view>
#include <vector>

#include "state/aws_sigv4.hpp"
#include "state/xml_texts.hpp"

namespace state::aws {
namespace {

constexpr std::size_t kMaxAnswer = 1u << 20;
constexpr const char* kGlobalSigningRegion = "us-east-1";

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
template <class T>
using CurlPtr = std::unique_ptr<T, CurlDeleter>;

struct CurlText {
  char* text = nullptr;
  ~CurlText() { curl_free(text); }
};

size_t collect(char* data, size_t size, size_t count, void* user) {
  auto* out = static_cast<std::string*>(user);
  const size_t n = size * count;
  if (out->size() + n > kMaxAnswer) return 0;  // stops the transfer
  out->append(data, n);
  return n;
}

std::string trimmed(std::string s) {
  const auto* blanks = " \t\r\n";
  s.erase(0, s.find_first_not_of(blanks));
  s.erase(s.find_last_not_of(blanks) + 1);
  return s;
}

}  // namespace

std::string sts_endpoint(const std::string& region) {
  return region.empty() ? std::string("https://sts.amazonaws.com/") : "https://sts." + region + ".amazonaws.com/";
}

bool is_valid_region(const std::string& region) {
  if (region.empty() || region.size() > 63) return false;
  for (unsigned char c : region)
    if (!g_ascii_isalnum(c) && c != '-') return false;
  return true;
}

CredentialsResult assume_role(const Credentials& source, const AssumeRoleRequest& request) {
  if (!request.region.empty() && !is_valid_region(request.region)) {
    return CredentialsError::invalid_configuration("the region is not a valid host name part");
  }
  const std::string endpoint = request.endpoint.empty() ? sts_endpoint(request.region) : request.endpoint;

  CurlPtr<CURLU> url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, endpoint.c_str(), 0) != CURLUE_OK) {
    return CredentialsError::invalid_configuration("the STS endpoint is not a valid URL");
  }
  CurlText host, port, path;
  curl_url_get(url.get(), CURLUPART_HOST, &host.text, 0);
  curl_url_get(url.get(), CURLUPART_PORT, &port.text, 0);  // set only when the URL names one
  curl_url_get(url.get(), CURLUPART_PATH, &path.text, 0);
  if (!host.text) return CredentialsError::invalid_configuration("the STS endpoint has no host");

  Pairs form = {{"Action", "AssumeRole"},
                {"Version", "2011-06-15"},
                {"RoleArn", request.role_arn},
                {"RoleSessionName", request.session_name}};
  if (request.external_id) form.emplace_back("ExternalId", *request.external_id);
  if (request.duration_seconds) form.emplace_back("DurationSeconds", std::to_string(*request.duration_seconds));

  SigningInput input;
  input.method = "POST";
  input.host = std::string(host.text) + (port.text ? std::string(":") + port.text : std::string());
  input.path = path.text ? path.text : "/";
  input.headers = {{"content-type", "application/x-www-form-urlencoded; charset=utf-8"}};
  input.body = form_encode(form);
  input.region = request.region.empty() ? kGlobalSigningRegion : request.region;
  input.service = "sts";
  input.time = std::chrono::system_clock::now();
  const SignedHeaders signed_headers = sign_v4(input, source);

  CurlPtr<CURL> curl(curl_easy_init());
  if (!curl) return CredentialsError::unhandled("libcurl could not be set up");
  curl_slist* raw_list = nullptr;
  for (const auto& [name, value] : signed_headers.headers) {
    raw_list = curl_slist_append(raw_list, (name + ": " + value).c_str());
  }
  raw_list = curl_slist_append(raw_list, "accept: text/xml");
  raw_list = curl_slist_append(raw_list, "expect:");
  CurlPtr<curl_slist> list(raw_list);

  std::string answer;
  long timeout_ms = static_cast<long>(std::chrono::milliseconds(request.timeout).count());
  curl_easy_setopt(curl.get(), CURLOPT_URL, endpoint.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, list.get());
  curl_easy_setopt(curl.get(), CURLOPT_POST, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, input.body.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(input.body.size()));
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, timeout_ms);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &collect);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &answer);
  const CURLcode rc = curl_easy_perform(curl.get());
  if (rc == CURLE_OPERATION_TIMEDOUT) {
    return CredentialsError::timed_out(request.timeout, "STS AssumeRole did not answer in time");
  }
  if (rc != CURLE_OK) {
    return CredentialsError::provider_error(std::string("STS AssumeRole request failed: ") + curl_easy_strerror(rc));
  }
  long status = 0;
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);

  auto texts = xml_texts(answer);
  if (status != 200) {
    std::string detail = "STS AssumeRole answered HTTP " + std::to_string(status);
    if (texts) {
      auto code = (*texts)["ErrorResponse/Error/Code"];
      auto message = (*texts)["ErrorResponse/Error/Message"];
      if (!code.empty()) detail += ": " + trimmed(code);
      if (!message.empty()) detail += ": " + trimmed(message);
    }
    return CredentialsError::provider_error(detail);
  }
  if (!texts) return CredentialsError::provider_error("STS AssumeRole answered no valid XML");

  const std::string base = "AssumeRoleResponse/AssumeRoleResult/Credentials/";
  Credentials out;
  out.access_key_id = trimmed((*texts)[base + "AccessKeyId"]);
  out.secret_access_key = Secret(trimmed((*texts)[base + "SecretAccessKey"]));
  std::string token = trimmed((*texts)[base + "SessionToken"]);
  if (!token.empty()) out.session_token = Secret(std::move(token));
  if (out.access_key_id.empty() || out.secret_access_key.empty()) {
    return CredentialsError::provider_error("STS AssumeRole answered no credentials");
  }
  const std::string expiration = trimmed((*texts)[base + "Expiration"]);
  if (!expiration.empty()) {
    out.expiry = parse_aws_time(expiration);
    if (!out.expiry) return CredentialsError::provider_error("STS AssumeRole answered an unreadable expiration");
  }
  out.provider_name = "AssumeRole";
  return out;
}

}  // namespace state::aws
