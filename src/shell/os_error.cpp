#include "shell/os_error.hpp"

#include <system_error>

namespace shell {

std::string os_error_text(int code) {
  // The system category's message is strerror's text on POSIX systems and the
  // system's message table on Windows.
  return std::system_category().message(code) + " (os error " + std::to_string(code) + ")";
}

}  // namespace shell
