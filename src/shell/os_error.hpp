#pragma once
// The text of a failure reported by the operating system: the system's own
// message for the error number, then " (os error ", the number and ")", e.g.
// "No such file or directory (os error 2)".
#include <string>

namespace shell {

std::string os_error_text(int code);

}  // namespace shell
