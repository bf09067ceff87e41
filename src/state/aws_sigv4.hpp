#pragma once
// AWS Signature Version 4 for one request, with OpenSSL's SHA-256 and HMAC.
#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "state/aws_credentials.hpp"

namespace state::aws {

using Pairs = std::vector<std::pair<std::string, std::string>>;

struct SigningInput {
  std::string method = "POST";
  std::string host;          // as sent in the Host header, with ":port" when not the default
  std::string path = "/";    // already in canonical (encoded) form
  Pairs query;               // raw names and values; encoded and sorted when signed
  Pairs headers;             // further headers to sign, besides host and x-amz-date
  std::string body;
  std::string region;
  std::string service;
  std::chrono::system_clock::time_point time;
};

struct SignedHeaders {
  // Every header to send, the signed ones and Authorization, names in lower case.
  Pairs headers;
};

// Signs the request with the credentials. A session token goes into the signed
// header x-amz-security-token.
SignedHeaders sign_v4(const SigningInput& input, const Credentials& credentials);

// RFC 3986 percent-encoding of everything but the unreserved characters, as
// AWS expects in canonical query strings and form bodies.
std::string uri_encode(std::string_view text);
// "a=1&b=2" from pairs, each name and value encoded with uri_encode, in the given order.
std::string form_encode(const Pairs& pairs);

std::string sha256_hex(std::string_view data);

}  // namespace state::aws
