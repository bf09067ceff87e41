#pragma once
// One HTTP request of the credentials chain (STS, the single sign-on services,
// the container endpoint) over libcurl, always under a time limit.
#include <chrono>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace state::aws {

struct HttpRequest {
  std::string method = "GET";
  std::string url;  // http or https only
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // The whole transfer, connecting included.
  std::chrono::milliseconds timeout{10000};
  // Never through a proxy (link-local and loopback endpoints); otherwise the
  // proxy variables of the environment apply, as libcurl reads them.
  bool direct = false;
};

struct HttpAnswer {
  long status = 0;
  std::string body;
};

// Why a request got no answer. `text` is libcurl's description of the failure
// (it never holds the request's headers or body).
struct HttpFailure {
  bool timed_out = false;
  std::string text;
};

using HttpResult = std::variant<HttpAnswer, HttpFailure>;

// The time left for the requests of one resolution of credentials.
class Deadline {
 public:
  explicit Deadline(std::chrono::milliseconds limit)
      : limit_(limit), at_(std::chrono::steady_clock::now() + limit) {}
  std::chrono::milliseconds remaining() const {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(at_ - std::chrono::steady_clock::now());
    return left.count() < 1 ? std::chrono::milliseconds(1) : left;
  }
  // The whole limit in seconds, rounded up: what a time-out names.
  std::chrono::seconds limit() const {
    return std::chrono::duration_cast<std::chrono::seconds>(limit_ + std::chrono::milliseconds(999));
  }

 private:
  std::chrono::milliseconds limit_;
  std::chrono::steady_clock::time_point at_;
};

// Sends the request and answers the status and body (at most 1 MiB; a longer
// answer is a failure). Redirects are not followed.
HttpResult http_send(const HttpRequest& request);

}  // namespace state::aws
