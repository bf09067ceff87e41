#pragma once
// The environment the program hands on: to the processes it starts (a second
// instance, the desktop opener, a credential_process) and to its own AWS
// configuration resolver.
//
// The process environment itself is never written while the program runs: other
// threads (libcurl, process start-up) read it at any time, and a write could
// race with them. What the program adds is kept here and placed into each
// started process's environment explicitly.
#include <optional>
#include <string>
#include <vector>

namespace state {

inline constexpr const char* kMetadataDisabledVar = "AWS_EC2_METADATA_DISABLED";

// From now on, for the rest of the process, AWS_EC2_METADATA_DISABLED is
// "true" in every environment handed on, so that no resolver ever asks the
// cloud instance-metadata endpoint. Safe to call from any thread.
void disable_instance_metadata();
bool instance_metadata_disabled();

// The current process's environment as "NAME=value" entries, with the
// program's additions in place.
std::vector<std::string> current_environment();

// A variable of that environment, or nothing when it is not set.
std::optional<std::string> environment_value(const std::string& name);

}  // namespace state
