#pragma once
// One HTTP request of the credentials chain (STS, the single sign-on services,
// the container endpoint) over libcurl, always under a time limit.
#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "state/saturating_time.hpp"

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

// Why a request got no answer. `text` is libcurl's description of the failure,
// or why the request was not sent; it never holds the request's header values
// or body.
struct HttpFailure {
  bool timed_out = false;
  std::string text;
};

using HttpResult = std::variant<HttpAnswer, HttpFailure>;

// The time left for the requests of one resolution of credentials.
class Deadline {
 public:
  explicit Deadline(std::chrono::milliseconds limit)
      : limit_(limit), at_(saturating_add(std::chrono::steady_clock::now(), limit)) {}
  std::chrono::milliseconds remaining() const {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(at_ - std::chrono::steady_clock::now());
    return left.count() < 1 ? std::chrono::milliseconds(1) : left;
  }
  // The whole limit in seconds, rounded up: what a time-out names.
  std::chrono::seconds limit() const {
    return std::chrono::duration_cast<std::chrono::seconds>(saturating_sum(limit_, std::chrono::milliseconds(999)));
  }

 private:
  std::chrono::milliseconds limit_;
  std::chrono::steady_clock::time_point at_;
};

// Why a header cannot be sent, or nothing when it can: a name that is not an
// HTTP token, or a value holding CR, LF or NUL (libcurl would send what
// follows a line break as a header of its own). The text names the header,
// never its value.
std::optional<std::string> header_refusal(const std::string& name, const std::string& value);

// Sends the request and answers the status and body (at most 1 MiB; a longer
// answer is a failure). Redirects are not followed. A request with a header
// that header_refusal refuses is not sent at all: its failure says which
// header it was.
HttpResult http_send(const HttpRequest& request);

}  // namespace state::aws
