#pragma once
// The AWS shared configuration files as the resolver reads them: the config
// file (AWS_CONFIG_FILE, else ~/.aws/config) and the credentials file
// (AWS_SHARED_CREDENTIALS_FILE, else ~/.aws/credentials).
//
// This reader follows the shared-configuration conventions of the AWS tools,
// which are fuller than the simple rules of the profile commands (profiles.hpp):
//
// - The text is split at line feeds (a carriage return before one goes with
//   it). A file that cannot be read or is not UTF-8 counts as empty.
// - A line whose first character that is not white space is "#" or ";" is a
//   comment. Elsewhere a "#" or ";" that follows white space starts a comment
//   that runs to the end of the line ("region = eu-west-1 # main" is
//   "eu-west-1"); one that follows any other character is text ("a#b").
//   Lines are then trimmed of Unicode white space; empty lines are skipped.
// - A line that begins with "[" and ends with "]" is a section header; its
//   name is the text between the brackets, trimmed. A section given twice is
//   one section, later values winning. A line that begins with "[" but does
//   not end with "]" is malformed: the key lines after it, up to the next
//   header, belong to no section.
// - A key line holds "="; the key is the trimmed text before the first "=",
//   the value the trimmed text after it. Keys are case-sensitive; a key given
//   twice keeps the later value. Lines with an empty key or without "=", and
//   key lines before the first header, are ignored.
// - A line that begins with white space right after a key line (comments and
//   empty lines between do not count) continues that key: when the key's value
//   is empty, each such line is a sub-setting "name = value" of the key (as in
//   "s3 =" followed by indented "addressing_style = path"), which never becomes
//   a setting of the section itself; otherwise the line's trimmed text is added
//   to the value after a line feed.
//
// Sections of the config file: "[default]" and "[profile NAME]" are profiles
// (NAME is the trimmed text after "profile" and white space; "[profile
// default]" is the profile "default" too), "[sso-session NAME]" a single
// sign-on session; "[services NAME]" and every other section are ignored.
// Sections of the credentials file: every "[NAME]" is the profile NAME, as
// written ("[profile x]" there is the profile "profile x").
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace state::aws {

using Settings = std::map<std::string, std::string>;

struct ConfigSection {
  // A key that has sub-settings has an empty value here.
  Settings settings;
  std::map<std::string, Settings> sub_settings;

  friend bool operator==(const ConfigSection&, const ConfigSection&) = default;
};

// The sections of one file's text by their name (the trimmed text between the
// brackets); repeated sections merged. Never fails.
std::map<std::string, ConfigSection> parse_shared_config(std::string_view text);

struct SharedConfigFiles {
  std::map<std::string, ConfigSection> config_profiles;
  std::map<std::string, ConfigSection> credentials_profiles;
  std::map<std::string, ConfigSection> sso_sessions;

  // From the two files' texts; nothing for a file that is missing or unreadable.
  static SharedConfigFiles from_texts(const std::optional<std::string>& config,
                                      const std::optional<std::string>& credentials);
  // Reads the two files afresh; a path of nothing counts as a missing file.
  static SharedConfigFiles read(const std::optional<std::filesystem::path>& config,
                                const std::optional<std::filesystem::path>& credentials);

  // The profile's settings from both files, a key in both taking the
  // credentials file's value; nothing when neither file has the profile.
  std::optional<Settings> profile(const std::string& name) const;
  // The settings of an sso-session section; nothing when there is none.
  std::optional<Settings> sso_session(const std::string& name) const;
};

}  // namespace state::aws
