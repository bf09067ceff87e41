#pragma once
// A secret text: a secret access key or a session token.
#include <ostream>
#include <string>
#include <utility>

namespace state {

// It has no conversion to a string, no JSON conversion, and prints as
// "[redacted]" on any stream (also in test failure messages), so it cannot
// reach a log or an error text by accident. `reveal()` is for the few places
// that must hand it on (signing a request, the answer of `get_credentials`).
class Secret {
 public:
  Secret() = default;
  explicit Secret(std::string text) : text_(std::move(text)) {}
  const std::string& reveal() const { return text_; }
  bool empty() const { return text_.empty(); }
  friend bool operator==(const Secret&, const Secret&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Secret&) { return os << "[redacted]"; }

 private:
  std::string text_;
};

}  // namespace state
