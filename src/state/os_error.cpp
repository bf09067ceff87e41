/*
 * Each overload forwards to shell::os_error_text, so every overload gives the same text for the
 * same number.
 */
#include "state/os_error.hpp"

#include <cerrno>

#include "shell/os_error.hpp"

namespace state {

std::string os_error_text(int code) { return shell::os_error_text(code); }

std::string os_error_text(const std::error_code& error) { return os_error_text(error.value()); }

std::string last_os_error_text() { return os_error_text(errno); }

}  // namespace state
