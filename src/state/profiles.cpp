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

namespace state {
namespace {

constexpr std::string_view kProfilePrefix = "profile ";

// Unicode White_Space.
bool is_white_space(gunichar c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Trims Unicode white space at both ends of valid UTF-8 text.
std::string_view trim(std::string_view s) {
  while (!s.empty()) {
    const char* first = s.data();
    const char* next = g_utf8_next_char(first);
    if (!is_white_space(g_utf8_get_char(first))) break;
    s.remove_prefix(static_cast<std::size_t>(next - first));
  }
  while (!s.empty()) {
    const char* end = s.data() + s.size();
    const char* last = g_utf8_find_prev_char(s.data(), end);
    if (last == nullptr || !is_white_space(g_utf8_get_char(last))) break;
    s.remove_suffix(static_cast<std::size_t>(end - last));
  }
  return s;
}

// Valid UTF-8, NUL characters allowed (GLib's validator refuses them, so each
// run between NULs is checked on its own).
bool is_utf8(std::string_view s) {
  while (true) {
    std::size_t nul = s.find('\0');
    std::string_view run = s.substr(0, nul);
    if (!g_utf8_validate_len(run.data(), run.size(), nullptr)) return false;
    if (nul == std::string_view::npos) return true;
    s.remove_prefix(nul + 1);
  }
}

// The whole file as UTF-8 text, or nothing when it cannot be read or is not UTF-8.
std::optional<std::string> read_text(const std::filesystem::path& file) {
  gchar* raw = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(file.c_str(), &raw, &length, nullptr)) return std::nullopt;
  std::unique_ptr<gchar, decltype(&g_free)> owned(raw, &g_free);
  std::string text(raw, length);
  if (!is_utf8(text)) return std::nullopt;
  return text;
}

// Calls `fn` with every trimmed line of `text` (split at line feeds).
template <class Fn>
void for_each_line(std::string_view text, Fn&& fn) {
  while (true) {
    std::size_t lf = text.find('\n');
    fn(trim(text.substr(0, lf)));
    if (lf == std::string_view::npos) return;
    text.remove_prefix(lf + 1);
  }
}

// The text between the brackets of a header line, or nothing for another line.
std::optional<std::string_view> header_inner(std::string_view line) {
  if (line.size() >= 2 && line.front() == '[' && line.back() == ']') return line.substr(1, line.size() - 2);
  return std::nullopt;
}

bool has_line_break(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

// Appends `block` to `file` in one append, creating the file (owner-only, since
// it may hold secret keys) when it does not exist.
shell::Result<shell::Nothing> append_block(const std::filesystem::path& file, const std::string& block) {
  int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return shell::Result<shell::Nothing>::fail(os_error_text(errno));
  auto written = write_all(fd, reinterpret_cast<const std::uint8_t*>(block.data()), block.size());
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
    if (line.empty() || line.front() == '#') return;
    if (auto inner = header_inner(line)) {
      std::string_view name = trim(*inner);
      if (name.size() > kProfilePrefix.size() - 1 && name.starts_with(kProfilePrefix)) {
        name = trim(name.substr(kProfilePrefix.size()));
      }
      current = std::string(name);
      sections[current];  // a header without keys still names a section
      return;
    }
    std::size_t eq = line.find('=');
    if (eq == std::string_view::npos || current.empty()) return;
    sections[current][std::string(trim(line.substr(0, eq)))] = std::string(trim(line.substr(eq + 1)));
  });
  return sections;
}

std::vector<std::string> list_profiles_in(const std::filesystem::path& aws_folder) {
  std::vector<std::string> names;
  auto add = [&](std::string_view name) {
    if (std::find(names.begin(), names.end(), name) == names.end()) names.emplace_back(name);
  };
  if (auto text = read_text(aws_folder / "credentials")) {
    for_each_line(*text, [&](std::string_view line) {
      if (auto inner = header_inner(line)) add(*inner);
    });
  }
  if (auto text = read_text(aws_folder / "config")) {
    for_each_line(*text, [&](std::string_view line) {
      auto inner = header_inner(line);
      if (!inner) return;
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
      for (const auto& [key, value] : it->second) pairs[key] = value;
    }
    if (pairs.empty()) continue;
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
  // A line break would let the input start sections or keys of its own.
  bool refused = has_line_break(name) || std::any_of(properties.begin(), properties.end(), [](const auto& kv) {
                   return has_line_break(kv.first) || has_line_break(kv.second);
                 });
  if (refused) return R::fail("profile names, keys and values cannot contain line breaks");

  struct stat info {};
  if (::stat(aws_folder.c_str(), &info) != 0 && g_mkdir_with_parents(aws_folder.c_str(), 0700) != 0) {
    return R::fail(os_error_text(errno));
  }

  const bool is_default = name == "default";
  std::string credentials = "\n[" + name + "]\n";
  std::string config = is_default ? "\n[default]\n" : "\n[profile " + name + "]\n";
  const std::size_t credentials_header = credentials.size();
  const std::size_t config_header = config.size();
  for (const auto& [key, value] : properties) {
    if (key == "profile" || value.empty()) continue;
    (is_credential_key(key) ? credentials : config) += key + " = " + value + "\n";
  }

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
