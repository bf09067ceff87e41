/*
 * Builds the AWS Signature Version 4 headers for one request, along with the percent-encoding and
 * hashing that it and its callers need. sign_v4 gathers the headers in a map sorted by lower-case
 * name, encodes and sorts the query, and assembles the canonical request and the string to sign.
 * It derives the signing key by chaining HMAC-SHA256 over the date, region, service and
 * "aws4_request", and returns every signed header plus Authorization.
 */
#include "state/aws_sigv4.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <map>

namespace state::aws {
namespace {

std::string hex(const unsigned char* data, std::size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    // High half first, with lower-case digits, as the signature format wants for hashes and
    // signatures.
    out.push_back(kDigits[data[i] >> 4]);
    out.push_back(kDigits[data[i] & 0x0F]);
  }
  return out;
}

// The result is raw bytes, 32 for SHA-256, which serve as the key of the next HMAC in the chain.
std::string hmac(std::string_view key, std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
       data.size(), out, &size);
  return std::string(reinterpret_cast<const char*>(out), size);
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Trims the value and folds runs of blanks into one.
std::string canonical_value(std::string_view v) {
  std::string out;
  bool blank = false;
  for (char c : v) {
    if (c == ' ' || c == '\t') {
      // Blanks before any text leave blank false, so leading ones are dropped; a space is written
      // only before the next non-blank, so trailing ones vanish too. Example: "  a \t b  " gives
      // "a b".
      blank = !out.empty();
      continue;
    }
    if (blank) out.push_back(' ');
    blank = false;
    out.push_back(c);
  }
  return out;
}

std::string utc_text(std::chrono::system_clock::time_point t, const char* format) {
  std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[32];
  // The formats used give at most 20 characters, well within buf.
  std::strftime(buf, sizeof buf, format, &tm);
  return buf;
}

}  // namespace

std::string uri_encode(std::string_view text) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    // Every other byte, each byte of a multi-byte UTF-8 character included, becomes %XX with
    // upper-case digits: a space gives "%20" and "/" gives "%2F".
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kDigits[c >> 4]);
      out.push_back(kDigits[c & 0x0F]);
    }
  }
  return out;
}

std::string form_encode(const Pairs& pairs) {
  std::string out;
  for (const auto& [name, value] : pairs) {
    if (!out.empty()) out.push_back('&');
    out += uri_encode(name) + "=" + uri_encode(value);
  }
  return out;
}

std::string sha256_hex(std::string_view data) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
  return hex(digest, sizeof digest);
}

SignedHeaders sign_v4(const SigningInput& in, const Credentials& credentials) {
  const std::string amz_date = utc_text(in.time, "%Y%m%dT%H%M%SZ");
  const std::string date = amz_date.substr(0, 8);

  std::map<std::string, std::string> headers;  // sorted by lower-case name
  // Names are lowered, so a later header whose name differs only in case replaces an earlier one.
  for (const auto& [name, value] : in.headers) headers[lower(name)] = canonical_value(value);
  // host, x-amz-date and the token are set after the caller's headers, so they override any header
  // of the same name.
  headers["host"] = canonical_value(in.host);
  headers["x-amz-date"] = amz_date;
  if (credentials.session_token) headers["x-amz-security-token"] = credentials.session_token->reveal();

  Pairs query;
  for (const auto& [name, value] : in.query) query.emplace_back(uri_encode(name), uri_encode(value));
  // Sorting the encoded pairs orders them by name, then by value for equal names.
  std::sort(query.begin(), query.end());
  std::string canonical_query;
  for (const auto& [name, value] : query) {
    if (!canonical_query.empty()) canonical_query.push_back('&');
    canonical_query += name + "=" + value;
  }

  std::string canonical_headers, signed_names;
  for (const auto& [name, value] : headers) {
    canonical_headers += name + ":" + value + "\n";
    if (!signed_names.empty()) signed_names.push_back(';');
    signed_names += name;
  }

  const std::string canonical_request = in.method + "\n" + in.path + "\n" + canonical_query + "\n" +
                                        canonical_headers + "\n" + signed_names + "\n" + sha256_hex(in.body);
  // The scope date is the first 8 characters of amz_date, so both come from the same instant.
  const std::string scope = date + "/" + in.region + "/" + in.service + "/aws4_request";
  const std::string string_to_sign =
      "AWS4-HMAC-SHA256\n" + amz_date + "\n" + scope + "\n" + sha256_hex(canonical_request);
  std::string key = hmac("AWS4" + credentials.secret_access_key.reveal(), date);
  key = hmac(key, in.region);
  key = hmac(key, in.service);
  key = hmac(key, "aws4_request");
  const std::string signature = hmac(key, string_to_sign);

  SignedHeaders out;
  // The map yields the headers sorted by name, in the same order as signed_names.
  for (const auto& [name, value] : headers) out.headers.emplace_back(name, value);
  out.headers.emplace_back("authorization", "AWS4-HMAC-SHA256 Credential=" + credentials.access_key_id + "/" +
                                                scope + ", SignedHeaders=" + signed_names +
                                                ", Signature=" +
                                                hex(reinterpret_cast<const unsigned char*>(signature.data()),
                                                    signature.size()));
  return out;
}

}  // namespace state::aws
