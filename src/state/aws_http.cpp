/*
 * Sends one HTTP request through a libcurl easy handle and reports either the status and body or a
 * failure. Every header is first run through header_refusal, so a bad header stops the request
 * before any handle exists. After that the header list is built, the limits and the method are
 * set, and the body is gathered through collect, which caps its size. The handle and the header
 * list are owned by unique_ptrs with CurlDeleter, so every return path frees them.
 */
#include "state/aws_http.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <string_view>

namespace state::aws {
namespace {

// Cap on the gathered answer body, 1 MiB; collect refuses any chunk that would push past it.
constexpr std::size_t kMaxAnswer = 1u << 20;

// One deleter serves both libcurl resources; unique_ptr picks the overload by the pointer type it
// holds.
struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// libcurl write callback: returning fewer bytes than were handed over makes curl_easy_perform fail
// with a write error, which http_send reports as a failure that did not time out. Example: with
// 1,048,000 bytes held, a 1,000-byte chunk gives 1,049,000 > 1,048,576, so 0 is returned.
size_t collect(char* data, size_t size, size_t count, void* user) {
  auto* out = static_cast<std::string*>(user);
  const size_t n = size * count;
  if (out->size() + n > kMaxAnswer) return 0;  // stops the transfer
  out->append(data, n);
  return n;
}

// RFC 9110 tchar.
bool is_token_character(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  // Setting bit 0x20 maps ASCII capitals onto lower case, so one range test covers both cases.
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

std::optional<std::string> header_refusal(const std::string& name, const std::string& value) {
  // An empty name is refused as well, since a token needs at least one character.
  if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return is_token_character(c); })) {
    return std::string("a header name is not a valid HTTP token; nothing was sent");
  }
  // The explicit length 3 keeps the NUL inside the view; a plain literal would end just before it.
  if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
    return "the value of the header " + name + " holds a line break or a NUL character; nothing was sent";
  }
  return std::nullopt;
}

HttpResult http_send(const HttpRequest& request) {
  for (const auto& [name, value] : request.headers) {
    if (auto why = header_refusal(name, value)) return HttpFailure{false, std::move(*why)};
  }
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return HttpFailure{false, "libcurl could not be set up"};
  curl_slist* raw_list = nullptr;
  for (const auto& [name, value] : request.headers) {
    // curl_slist_append copies the text, so the temporary string may go at once.
    raw_list = curl_slist_append(raw_list, (name + ": " + value).c_str());
  }
  // A name with nothing after the colon removes that header, so libcurl adds no "Expect:
  // 100-continue" to POST bodies and never waits for an interim answer.
  raw_list = curl_slist_append(raw_list, "expect:");
  std::unique_ptr<curl_slist, CurlDeleter> list(raw_list);

  // A zero or negative timeout becomes 1 ms, since 0 means no limit at all to libcurl.
  const long timeout_ms = std::max<long>(1, static_cast<long>(request.timeout.count()));
  std::string answer;
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, list.get());
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, timeout_ms);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, timeout_ms);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &answer);
  if (request.direct) curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
  if (request.method == "POST") {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    // The explicit size lets the body hold NUL bytes; request outlives curl_easy_perform, so the
    // pointer stays valid through the transfer.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.c_str());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(request.body.size()));
  } else if (request.method != "GET") {
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  const CURLcode rc = curl_easy_perform(c);
  // Only a time-out sets timed_out, so callers can report it apart from other failures.
  if (rc == CURLE_OPERATION_TIMEDOUT) return HttpFailure{true, curl_easy_strerror(rc)};
  if (rc != CURLE_OK) return HttpFailure{false, curl_easy_strerror(rc)};
  HttpAnswer out;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &out.status);
  out.body = std::move(answer);
  return out;
}

}  // namespace state::aws
