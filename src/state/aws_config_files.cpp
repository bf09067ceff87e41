/*
 * Parses the text of the AWS shared config and credentials files into named sections and provides
 * profile and sso-session lookups. parse_shared_config walks the text line by line, tracking the
 * current section and the last key line so that indented lines can continue it. from_texts then
 * sorts the config file's sections into profiles and sso-sessions, and takes each credentials-file
 * section as a profile. profile() overlays the credentials file's settings on the config file's,
 * key by key. Nothing is cached: read() parses both files again on each call.
 */
#include "state/aws_config_files.hpp"

#include <glib.h>

#include "state/text.hpp"

namespace state::aws {
namespace {

// The line without its comment: from the first "#" or ";" that begins the line
// or follows white space.
std::string_view without_comment(std::string_view line) {
  // Starts true so that a "#" or ";" at the very start of the line begins a comment; "a#b" keeps
  // its "#", while "a #b" is cut to "a ".
  bool after_white_space = true;
  const char* p = line.data();
  const char* end = line.data() + line.size();
  while (p < end) {
    if ((*p == '#' || *p == ';') && after_white_space) return line.substr(0, static_cast<std::size_t>(p - line.data()));
    // A NUL byte is stepped over by one byte and counts as text, so a comment sign right after it
    // stays text.
    if (*p == '\0') {
      after_white_space = false;
      ++p;
      continue;
    }
    after_white_space = is_white_space(g_utf8_get_char(p));
    p = g_utf8_next_char(p);
  }
  return line;
}

// "profile NAME" -> NAME for `word` "profile"; nothing when the header is not of that kind.
std::optional<std::string_view> named_section(std::string_view header, std::string_view word) {
  // "profiles x" and a bare "profile" both give nothing, since the word must be followed by white
  // space and a non-empty name; "profile  x " gives "x".
  if (!header.starts_with(word)) return std::nullopt;
  std::string_view rest = header.substr(word.size());
  if (!begins_with_white_space(rest)) return std::nullopt;
  rest = trim(rest);
  if (rest.empty()) return std::nullopt;
  return rest;
}

// Folds a repeated section into one. Later plain values overwrite earlier ones, and a key given a
// plain value drops the sub-settings of an earlier occurrence. A later sub-settings block replaces
// the earlier one whole.
void merge_into(std::map<std::string, ConfigSection>& into, const std::string& name, const ConfigSection& section) {
  ConfigSection& target = into[name];
  for (const auto& [key, value] : section.settings) {
    target.settings[key] = value;
    target.sub_settings.erase(key);
  }
  for (const auto& [key, subs] : section.sub_settings) target.sub_settings[key] = subs;
}

std::optional<std::string> read_file(const std::optional<std::filesystem::path>& file) {
  if (!file) return std::nullopt;
  return read_utf8_file(*file);
}

}  // namespace

std::map<std::string, ConfigSection> parse_shared_config(std::string_view text) {
  std::map<std::string, ConfigSection> sections;
  // Text that is not UTF-8 yields no sections, the same result as an empty file.
  if (!is_utf8(text)) return sections;
  ConfigSection* current = nullptr;
  std::string key;  // the key line that indented lines continue; empty: none
  while (!text.empty()) {
    std::size_t lf = text.find('\n');
    std::string_view raw = text.substr(0, lf);
    // The last line may lack a line feed; removing the whole rest then ends the loop.
    text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
    if (raw.ends_with('\r')) raw.remove_suffix(1);

    const bool indented = begins_with_white_space(raw);
    std::string_view line = trim(without_comment(raw));
    if (line.empty()) continue;

    // Only an indented line right after a key line inside a real section continues it. With "s3 ="
    // then "  addressing_style = path", the empty value makes the line a sub-setting. With "a = x"
    // then "  y", the value becomes "x\ny".
    if (indented && current && !key.empty()) {
      std::string& value = current->settings[key];
      if (value.empty()) {
        std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        std::string_view name = trim(line.substr(0, eq));
        if (name.empty()) continue;
        current->sub_settings[key][std::string(name)] = std::string(trim(line.substr(eq + 1)));
      } else {
        value += '\n';
        value += line;
      }
      continue;
    }

    // Any line that is not indented ends a continuation, so an indented line after a header or an
    // ignored line is parsed as an ordinary line.
    key.clear();
    if (line.front() == '[') {
      // A malformed header leaves no current section, so the key lines up to the next good header
      // are dropped.
      current = line.size() >= 2 && line.back() == ']'
                    ? &sections[std::string(trim(line.substr(1, line.size() - 2)))]
                    : nullptr;
      continue;
    }
    std::size_t eq = line.find('=');
    if (!current || eq == std::string_view::npos) continue;
    std::string name(trim(line.substr(0, eq)));
    if (name.empty()) continue;
    current->settings[name] = std::string(trim(line.substr(eq + 1)));
    // A key set again on a plain line loses the sub-settings of its earlier occurrence in this
    // section.
    current->sub_settings.erase(name);
    key = std::move(name);
  }
  // Sub-settings only belong to a key whose value stayed empty.
  for (auto& [name, section] : sections) {
    std::erase_if(section.sub_settings, [&](const auto& kv) { return !section.settings[kv.first].empty(); });
  }
  return sections;
}

SharedConfigFiles SharedConfigFiles::from_texts(const std::optional<std::string>& config,
                                                const std::optional<std::string>& credentials) {
  SharedConfigFiles files;
  if (config) {
    // "[default]" first, so that "[profile default]" wins where both set a key.
    auto sections = parse_shared_config(*config);
    if (auto it = sections.find("default"); it != sections.end()) {
      merge_into(files.config_profiles, "default", it->second);
    }
    // The bare "[default]" header matches neither word and is skipped here, as are "[services x]"
    // and any other section.
    for (const auto& [header, section] : sections) {
      if (auto name = named_section(header, "profile")) {
        merge_into(files.config_profiles, std::string(*name), section);
      } else if (auto session = named_section(header, "sso-session")) {
        merge_into(files.sso_sessions, std::string(*session), section);
      }
    }
  }
  if (credentials) {
    for (auto& [name, section] : parse_shared_config(*credentials)) {
      // Section names are unique in the parsed map, so each emplace inserts, and names are kept as
      // written, "profile x" included.
      files.credentials_profiles.emplace(name, std::move(section));
    }
  }
  return files;
}

SharedConfigFiles SharedConfigFiles::read(const std::optional<std::filesystem::path>& config,
                                          const std::optional<std::filesystem::path>& credentials) {
  // A missing path or an unreadable file becomes nothing, which leaves that file's maps empty.
  return from_texts(read_file(config), read_file(credentials));
}

std::optional<Settings> SharedConfigFiles::profile(const std::string& name) const {
  auto in_config = config_profiles.find(name);
  auto in_credentials = credentials_profiles.find(name);
  // Nothing only when neither file has the section; a section that is present but has no keys
  // still gives an empty settings map.
  if (in_config == config_profiles.end() && in_credentials == credentials_profiles.end()) return std::nullopt;
  Settings merged;
  // Sub-settings are not carried into the merged profile; a key with sub-settings appears here
  // with its empty value.
  if (in_config != config_profiles.end()) merged = in_config->second.settings;
  if (in_credentials != credentials_profiles.end()) {
    for (const auto& [key, value] : in_credentials->second.settings) merged[key] = value;
  }
  return merged;
}

std::optional<Settings> SharedConfigFiles::sso_session(const std::string& name) const {
  auto it = sso_sessions.find(name);
  if (it == sso_sessions.end()) return std::nullopt;
  return it->second.settings;
}

}  // namespace state::aws
