#include "state/os_error.hpp"

#include <cerrno>

namespace state {

std::string os_error_text(int code) {
  // The system category's message is strerror's text on POSIX systems and the
  // system's message table on Windows.
  return std::system_category().message(code) + " (os error " + std::to_string(code) + ")";
}

std::string os_error_text(const std::error_code& error) { return os_error_text(error.value()); }

std::string last_os_error_text() { return os_error_text(errno); }

}  // namespace state
