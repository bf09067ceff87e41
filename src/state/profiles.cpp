/*
 * Reads and appends the AWS credentials and config files with line-based INI rules. for_each_line
 * splits text into trimmed lines and header_inner recognises bracketed headers; both readers build
 * on these. Saving first passes the name and properties through unsavable, then builds one block
 * per file and appends each block with one write. The *_in functions take the folder explicitly,
 * and the wrappers resolve it through aws_dir, which fails without a home folder.
 */
#include "state/profiles.hpp"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <string_view>

#include "state/files.hpp"
#include "state/os_error.hpp"
#include "state/text.hpp"

namespace state {
namespace {

constexpr std::string_view kProfilePrefix = "profile ";

std::optional<std::string> read_text(const std::filesystem::path& file) { return read_utf8_file(file); }

// Calls `fn` with every trimmed line of `text` (split at line feeds).
template <class Fn>
void for_each_line(std::string_view text, Fn&& fn) {
  // A text without a line feed gives one call with the whole text, because substr with npos takes
  // the rest. A trailing line feed gives a final empty line: "a\nb\n" yields "a", "b" and "".
  while (true) {
    std::size_t lf = text.find('\n');
    fn(trim(text.substr(0, lf)));
    if (lf == std::string_view::npos) return;
    text.remove_prefix(lf + 1);
  }
}

// The text between the brackets of a header line, or nothing for another line.
std::optional<std::string_view> header_inner(std::string_view line) {
  // At least two characters are needed, so "[" alone is not a header and "[]" gives an empty name.
  // Lines arrive already trimmed, so white space outside the brackets does not matter.
  if (line.size() >= 2 && line.front() == '[' && line.back() == ']') return line.substr(1, line.size() - 2);
  return std::nullopt;
}

bool has_line_break(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

// Whether a "#" or ";" follows white space somewhere in `s`: the resolver's
// reader takes that for the start of a comment.
bool has_comment_after_white_space(std::string_view s) {
  // Each "#" or ";" is tried in turn. One at index 0 is not counted here; callers test the first
  // character separately. For example, "a #b" is caught at index 2, because "a " ends with white
  // space.
  for (std::size_t i = s.find_first_of("#;"); i != std::string_view::npos; i = s.find_first_of("#;", i + 1)) {
    if (i > 0 && ends_with_white_space(s.substr(0, i))) return true;
  }
  return false;
}

bool begins_with_any(std::string_view s, std::string_view characters) {
  return !s.empty() && characters.find(s.front()) != std::string_view::npos;
}

// Why `name` and `properties` cannot be saved, or nothing when they can: each
// reader of the files (the two here and the resolver's) must read back exactly
// what is written. Values are never quoted in the text: they may be secrets.
std::optional<std::string> unsavable(const std::string& name, const std::map<std::string, std::string>& properties) {
  // A line break would let the input start sections or keys of its own.
  bool breaks = has_line_break(name);
  // Both checks cover every property, including those skipped below. They are reported before any
  // other rule, so a name that is also empty still gets the line-break or UTF-8 message.
  bool utf8 = is_utf8(name);
  for (const auto& [key, value] : properties) {
    breaks = breaks || has_line_break(key) || has_line_break(value);
    utf8 = utf8 && is_utf8(key) && is_utf8(value);
  }
  if (breaks) return "profile names, keys and values cannot contain line breaks";
  if (!utf8) return "profile names, keys and values must be UTF-8 text";

  if (name.empty()) return "the profile name cannot be empty";
  if (begins_with_white_space(name) || ends_with_white_space(name)) {
    return "the profile name cannot begin or end with white space";
  }
  // Both readers strip this prefix from headers, so a name such as "profile x" saved as "[profile
  // x]" in the credentials file would read back as "x".
  if (name.starts_with(kProfilePrefix)) return "the profile name cannot begin with \"profile \"";
  if (begins_with_any(name, "#;") || has_comment_after_white_space(name)) {
    return "the profile name cannot begin with \"#\" or \";\", nor hold them after white space";
  }

  for (const auto& [key, value] : properties) {
    // These are skipped by the same test that save_profile_in uses to leave them unwritten, so
    // they need not pass the checks below.
    if (key == "profile" || value.empty()) continue;  // not written
    const std::string quoted = "\"" + key + "\"";
    if (key.empty()) return std::string("a key cannot be empty");
    if (begins_with_white_space(key) || ends_with_white_space(key)) {
      return "the key " + quoted + " cannot begin or end with white space";
    }
    // The readers split a line at its first "=", so a key holding one would push part of itself
    // into the value.
    if (key.find('=') != std::string::npos) return "the key " + quoted + " cannot hold \"=\"";
    // A leading "[" would make the line read as a header. A leading "#" makes parse_ini_file skip
    // the line altogether.
    if (begins_with_any(key, "#;[") || has_comment_after_white_space(key)) {
      return "the key " + quoted + " cannot begin with \"#\", \";\" or \"[\", nor hold \"#\" or \";\" after white space";
    }
    if (begins_with_white_space(value) || ends_with_white_space(value)) {
      return "the value of " + quoted + " cannot begin or end with white space";
    }
    if (begins_with_any(value, "#;") || has_comment_after_white_space(value)) {
      return "the value of " + quoted + " cannot begin with \"#\" or \";\", nor hold them after white space";
    }
  }
  return std::nullopt;
}

// Appends `block` to `file` in one append, creating the file (owner-only, since
// it may hold secret keys) when it does not exist.
shell::Result<shell::Nothing> append_block(const std::filesystem::path& file, const std::string& block) {
  // O_APPEND places the block at the end of the file. Mode 0600 applies only when the file is
  // created; an existing file keeps its permissions.
  int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return shell::Result<shell::Nothing>::fail(os_error_text(errno));
  auto written = write_all(fd, reinterpret_cast<const std::uint8_t*>(block.data()), block.size());
  // A close failure is reported only when the write itself succeeded and errno is not EINTR.
  // Otherwise the write's own result is returned.
  if (::close(fd) != 0 && written.ok() && errno != EINTR) {
    return shell::Result<shell::Nothing>::fail(os_error_text(errno));
  }
  return written;
}

}  // namespace

bool is_credential_key(const std::string& key) {
  return key == "aws_access_key_id" || key == "aws_secret_access_key" || key == "aws_session_token" ||
         key == "credential_process" || key == "credential_source";
}

shell::Result<std::filesystem::path> aws_dir() {
  const gchar* home = g_get_home_dir();
  // An empty home is treated like a missing one, so the folder never becomes the relative path
  // ".aws".
  if (home == nullptr || *home == '\0') {
    return shell::Result<std::filesystem::path>::fail("Could not find home directory");
  }
  return std::filesystem::path(home) / ".aws";
}

IniFile parse_ini_file(const std::filesystem::path& file) {
  IniFile sections;
  std::optional<std::string> text = read_text(file);
  if (!text) return sections;
  std::string current;
  for_each_line(*text, [&](std::string_view line) {
    // Only "#" marks a comment line here. A line starting with ";" goes on to the "=" split and is
    // kept when it holds one.
    if (line.empty() || line.front() == '#') return;
    if (auto inner = header_inner(line)) {
      std::string_view name = trim(*inner);
      // The name is trimmed first, so "[profile ]" leaves "profile" without its space and keeps
      // that name. "[ profile  dev ]" becomes "dev".
      if (name.size() > kProfilePrefix.size() - 1 && name.starts_with(kProfilePrefix)) {
        name = trim(name.substr(kProfilePrefix.size()));
      }
      current = std::string(name);
      sections[current];  // a header without keys still names a section
      return;
    }
    std::size_t eq = line.find('=');
    // Key lines before any header, or under a header whose name is empty, are dropped. A repeated
    // key overwrites the earlier value, and a repeated header continues the same section.
    if (eq == std::string_view::npos || current.empty()) return;
    sections[current][std::string(trim(line.substr(0, eq)))] = std::string(trim(line.substr(eq + 1)));
  });
  return sections;
}

std::vector<std::string> list_profiles_in(const std::filesystem::path& aws_folder) {
  std::vector<std::string> names;
  auto add = [&](std::string_view name) {
    // A linear search keeps first-seen order while dropping a name that either file already gave.
    if (std::find(names.begin(), names.end(), name) == names.end()) names.emplace_back(name);
  };
  if (auto text = read_text(aws_folder / "credentials")) {
    for_each_line(*text, [&](std::string_view line) {
      // Credentials headers are taken as written, neither trimmed nor stripped of "profile ". For
      // example, "[ dev ]" lists " dev ".
      if (auto inner = header_inner(line)) add(*inner);
    });
  }
  if (auto text = read_text(aws_folder / "config")) {
    for_each_line(*text, [&](std::string_view line) {
      auto inner = header_inner(line);
      if (!inner) return;
      // A config header is listed as written unless it starts with "profile ". In that case the
      // rest is trimmed, so "[profile dev]" lists "dev".
      if (inner->size() > kProfilePrefix.size() - 1 && inner->starts_with(kProfilePrefix)) {
        add(trim(inner->substr(kProfilePrefix.size())));
      } else {
        add(*inner);
      }
    });
  }
  if (names.empty()) names.emplace_back("default");
  return names;
}

shell::Result<std::vector<std::string>> list_profiles() {
  auto dir = aws_dir();
  if (!dir) return shell::Result<std::vector<std::string>>::fail(dir.error());
  return list_profiles_in(dir.value());
}

std::vector<ProfileRecord> get_all_profiles_in(const std::filesystem::path& aws_folder) {
  IniFile credentials = parse_ini_file(aws_folder / "credentials");
  IniFile config = parse_ini_file(aws_folder / "config");

  std::vector<std::string> names;
  // Names follow map order: the credentials sections sorted, then the sections found only in
  // config, sorted.
  for (const auto& [name, keys] : credentials) names.push_back(name);
  for (const auto& [name, keys] : config) {
    if (!credentials.contains(name)) names.push_back(name);
  }

  std::vector<ProfileRecord> records;
  for (const std::string& name : names) {
    std::map<std::string, std::string> pairs;  // sorted by byte order
    if (auto it = credentials.find(name); it != credentials.end()) {
      for (const auto& [key, value] : it->second) pairs[key] = value;
    }
    if (auto it = config.find(name); it != config.end()) {
      // Config values are copied second, so they win on a key present in both files.
      for (const auto& [key, value] : it->second) pairs[key] = value;
    }
    // A section with a header but no keys gives no record.
    if (pairs.empty()) continue;
    // This is set after merging, so a key named "profile" read from either file is replaced by the
    // section name.
    pairs["profile"] = name;
    ProfileRecord record = ProfileRecord::object();
    for (const auto& [key, value] : pairs) record[key] = value;
    records.push_back(std::move(record));
  }
  return records;
}

shell::Result<std::vector<ProfileRecord>> get_all_profiles() {
  auto dir = aws_dir();
  if (!dir) return shell::Result<std::vector<ProfileRecord>>::fail(dir.error());
  return get_all_profiles_in(dir.value());
}

shell::Result<shell::Nothing> save_profile_in(const std::filesystem::path& aws_folder, const std::string& name,
                                              const std::map<std::string, std::string>& properties) {
  using R = shell::Result<shell::Nothing>;
  if (auto why = unsavable(name, properties)) return R::fail(*why);

  struct stat info {};
  // A failing stat is taken to mean the folder is missing. g_mkdir_with_parents then creates it
  // and its parents with mode 0700, and sets errno when it fails.
  if (::stat(aws_folder.c_str(), &info) != 0 && g_mkdir_with_parents(aws_folder.c_str(), 0700) != 0) {
    return R::fail(os_error_text(errno));
  }

  const bool is_default = name == "default";
  std::string credentials = "\n[" + name + "]\n";
  // Non-default profiles get "profile NAME" as the config header but the bare name in the
  // credentials file. These are the forms the readers strip back to NAME.
  std::string config = is_default ? "\n[default]\n" : "\n[profile " + name + "]\n";
  // The header lengths are remembered, so that a block that gained no key line can be recognised
  // and its file left untouched.
  const std::size_t credentials_header = credentials.size();
  const std::size_t config_header = config.size();
  for (const auto& [key, value] : properties) {
    // For example, saving "dev" with {"aws_access_key_id": "AK", "output": "", "region":
    // "eu-west-1"} builds "\n[dev]\naws_access_key_id = AK\n" and "\n[profile dev]\nregion =
    // eu-west-1\n".
    if (key == "profile" || value.empty()) continue;
    (is_credential_key(key) ? credentials : config) += key + " = " + value + "\n";
  }

  // The credentials block is appended first. If the config append then fails, the credentials
  // block stays written.
  if (credentials.size() > credentials_header) {
    auto written = append_block(aws_folder / "credentials", credentials);
    if (!written) return written;
  }
  if (config.size() > config_header) {
    auto written = append_block(aws_folder / "config", config);
    if (!written) return written;
  }
  return shell::Nothing{};
}

shell::Result<shell::Nothing> save_profile(const std::string& name,
                                           const std::map<std::string, std::string>& properties) {
  auto dir = aws_dir();
  if (!dir) return shell::Result<shell::Nothing>::fail(dir.error());
  return save_profile_in(dir.value(), name, properties);
}

}  // namespace state
