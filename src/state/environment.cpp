/*
 * Keeps one process-wide flag. Once it is set, AWS_EC2_METADATA_DISABLED reads "true" both in the
 * entries built for started processes and in lookups, while the real environment is never written.
 */
#include "state/environment.hpp"

#include <atomic>
#include <cstdlib>
#include <string_view>

extern char** environ;

namespace state {
namespace {

std::atomic<bool> metadata_disabled{false};

}  // namespace

void disable_instance_metadata() { metadata_disabled.store(true); }

bool instance_metadata_disabled() { return metadata_disabled.load(); }

std::vector<std::string> current_environment() {
  const bool disabled = instance_metadata_disabled();
  const std::string metadata_prefix = std::string(kMetadataDisabledVar) + "=";
  std::vector<std::string> env;
  // environ may be null, which yields an empty list.
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    // Any inherited entry for the variable is dropped so that only the appended "true" one
    // remains.
    if (disabled && std::string_view(*entry).starts_with(metadata_prefix)) continue;
    env.emplace_back(*entry);
  }
  if (disabled) env.push_back(metadata_prefix + "true");
  return env;
}

std::optional<std::string> environment_value(const std::string& name) {
  if (name == kMetadataDisabledVar && instance_metadata_disabled()) return std::string("true");
  const char* value = std::getenv(name.c_str());
  if (!value) return std::nullopt;
  return std::string(value);
}

}  // namespace state
