#pragma once
// The text of a failure reported by the operating system: the system's own
// message for the error number, then " (os error ", the number and ")", e.g.
// "No such file or directory (os error 2)".
#include <string>
#include <system_error>

namespace state {

std::string os_error_text(int code);
std::string os_error_text(const std::error_code& error);
// The text for the current value of errno.
std::string last_os_error_text();

}  // namespace state
