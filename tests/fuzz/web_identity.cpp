// Web identity: the token file's text and STS's answer, split at the first NUL
// (the answer's first byte picks its status). Besides not crashing: the token
// travels form-encoded and decodes back unchanged (it can add no parameter of
// its own); a refusal's detail is our own text, without control characters,
// quoting of the answer at most its error code (short, without a blank), never
// the message that may repeat the token; accepted credentials have both keys.
#include <chrono>
#include <cstdint>
#include <string>
#include <variant>

#include "fuzz_support.hpp"
#include "state/aws_sigv4.hpp"
#include "state/aws_sts.hpp"

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads back a form body that form_encode wrote; nothing when it is not one.
std::optional<state::aws::Pairs> form_decode(const std::string& body) {
  state::aws::Pairs pairs;
  std::string name, value, *into = &name;
  auto flush = [&] {
    pairs.emplace_back(name, value);
    name.clear();
    value.clear();
    into = &name;
  };
  for (std::size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    if (c == '&') {
      flush();
    } else if (c == '=' && into == &name) {
      into = &value;
    } else if (c == '%') {
      if (i + 2 >= body.size() || hex_value(body[i + 1]) < 0 || hex_value(body[i + 2]) < 0) return std::nullopt;
      into->push_back(static_cast<char>(hex_value(body[i + 1]) * 16 + hex_value(body[i + 2])));
      i += 2;
    } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
               c == '.' || c == '~') {
      into->push_back(c);
    } else {
      return std::nullopt;
    }
  }
  if (!body.empty()) flush();
  return pairs;
}

bool printable(const std::string& s) {
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7f) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto [token_text, rest] = fuzz::split_at_nul(data, size);
  const std::string token(token_text);

  state::aws::WebIdentityRequest request;
  request.role_arn = "arn:aws:iam::123456789012:role/Web";
  request.session_name = "session";
  request.web_identity_token = state::Secret(token);
  const state::aws::Pairs parameters = state::aws::web_identity_parameters(request);
  auto decoded = form_decode(state::aws::form_encode(parameters));
  fuzz::check(decoded.has_value(), "the body is form-encoded");
  fuzz::check(*decoded == parameters, "the body decodes back to its parameters");

  static constexpr long kStatuses[] = {200, 200, 200, 400, 403, 500, 503, 200};
  const long status = rest.empty() ? 200 : kStatuses[static_cast<std::uint8_t>(rest[0]) & 7];
  state::aws::HttpAnswer answer{status, rest.empty() ? std::string() : std::string(rest.substr(1))};
  auto result =
      state::aws::read_sts_answer("AssumeRoleWithWebIdentity", answer, false, "AssumeRoleWithWebIdentity");
  if (const auto* error = std::get_if<state::aws::CredentialsError>(&result)) {
    const std::string& detail = error->detail();
    fuzz::check(error->kind() == state::aws::CredentialsError::Kind::ProviderError, "a bad answer is a provider error");
    const std::string prefix = "STS AssumeRoleWithWebIdentity answered ";
    fuzz::check(detail.starts_with(prefix), "a refusal is our own text");
    fuzz::check(printable(detail), "a refusal holds no control character");
    // Our words, and of the answer at most its error code: short, without a blank.
    const std::string rest = detail.substr(prefix.size());
    const std::string http = "HTTP " + std::to_string(status);
    if (rest.starts_with(http) && rest.size() > http.size()) {
      const std::string code = rest.substr(http.size());
      fuzz::check(code.starts_with(": ") && code.size() < 102 && code.find(' ', 2) == std::string::npos,
                  "only an error code is quoted");
    } else {
      fuzz::check(rest == http || rest == "no valid XML" || rest == "no credentials" || rest == "an unreadable expiration",
                  "a refusal is one of our own texts");
    }
    return 0;
  }
  const auto& c = std::get<state::aws::Credentials>(result);
  fuzz::check(status == 200, "only a 200 answer gives credentials");
  fuzz::check(!c.access_key_id.empty() && !c.secret_access_key.empty(), "accepted credentials have both keys");
  fuzz::check(c.provider_name == "AssumeRoleWithWebIdentity", "the provider is named");
  return 0;
}
