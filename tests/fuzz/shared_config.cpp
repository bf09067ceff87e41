// The shared-configuration reader of the backend's own session (the AWS
// tools' rules: comments, continued values, sub-settings, section kinds).
// Input: the config file, a NUL byte, the credentials file.
#include <cstdint>
#include <string>

#include "fuzz_support.hpp"
#include "state/aws_config_files.hpp"

namespace {

// True only for a non-empty string whose first or last character is one of the six ASCII blanks.
// An empty string counts as trimmed, so an empty value passes, and an empty key is caught by its
// own check.
bool ascii_blank_at_an_end(const std::string& s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
  return !s.empty() && (blank(s.front()) || blank(s.back()));
}

// Holds every key and value pair to the same rules, whether it sits at a section's top level or
// inside a sub-setting block.
void check_settings(const state::aws::Settings& settings) {
  for (const auto& [key, value] : settings) {
    fuzz::check(!key.empty(), "a setting has a key");
    fuzz::check(key.find('\n') == std::string::npos, "a key is one line");
    fuzz::check(key.find('=') == std::string::npos, "a key ends at the first equals sign");
    fuzz::check(!ascii_blank_at_an_end(key) && !ascii_blank_at_an_end(value), "keys and values are trimmed");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto [config, credentials] = fuzz::split_at_nul(data, size);
  const auto sections = state::aws::parse_shared_config(config);
  for (const auto& [name, section] : sections) {
    fuzz::check(!ascii_blank_at_an_end(name), "a section name is trimmed");
    check_settings(section.settings);
    // Each sub-setting block must be keyed by a setting of the same section that was read with an
    // empty value.
    for (const auto& [key, sub] : section.sub_settings) {
      auto owner = section.settings.find(key);
      fuzz::check(owner != section.settings.end() && owner->second.empty(), "sub-settings belong to a key without a value");
      check_settings(sub);
    }
  }
  // A second parse of the same text must give an equal result, so the parser carries nothing over
  // from one call to the next.
  fuzz::check(state::aws::parse_shared_config(config) == sections, "the same text reads the same");

  const auto files = state::aws::SharedConfigFiles::from_texts(std::string(config), std::string(credentials));
  // Every profile name from either file must resolve through profile(), and the merged settings it
  // returns must keep the same key and value rules.
  for (const auto* profiles : {&files.config_profiles, &files.credentials_profiles}) {
    for (const auto& [name, section] : *profiles) {
      auto merged = files.profile(name);
      fuzz::check(merged.has_value(), "every profile of a file can be looked up");
      check_settings(*merged);
    }
  }
  for (const auto& [name, section] : files.sso_sessions) fuzz::check(files.sso_session(name).has_value(), "sessions too");
  return 0;
}
