/*
 * Works on UTF-8 text one code point at a time through GLib's UTF-8 walkers. trim peels
 * white-space characters off each end by repeating the begins/ends tests. read_utf8_file loads a
 * file whole and keeps it only if is_utf8 passes.
 */
#include "state/text.hpp"

#include <memory>

namespace state {

bool is_white_space(gunichar c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

bool begins_with_white_space(std::string_view s) { return !s.empty() && is_white_space(g_utf8_get_char(s.data())); }

bool ends_with_white_space(std::string_view s) {
  if (s.empty()) return false;
  // Steps back from the end to the first byte of the last character, so a multi-byte space is read
  // whole rather than as its final byte.
  const char* last = g_utf8_find_prev_char(s.data(), s.data() + s.size());
  return last != nullptr && is_white_space(g_utf8_get_char(last));
}

std::string_view trim(std::string_view s) {
  while (begins_with_white_space(s)) {
    const char* next = g_utf8_next_char(s.data());
    // Drops the character's full byte length, so the view always starts on a character boundary.
    s.remove_prefix(static_cast<std::size_t>(next - s.data()));
  }
  while (ends_with_white_space(s)) {
    const char* end = s.data() + s.size();
    const char* last = g_utf8_find_prev_char(s.data(), end);
    // The distance from the last character's start to the end is its byte length, so the suffix
    // removed is exactly one character.
    s.remove_suffix(static_cast<std::size_t>(end - last));
  }
  return s;
}

bool is_utf8(std::string_view s) {
  // GLib's validator refuses NUL, so each run between NULs is checked on its own.
  while (true) {
    std::size_t nul = s.find('\0');
    std::string_view run = s.substr(0, nul);
    if (!g_utf8_validate_len(run.data(), run.size(), nullptr)) return false;
    if (nul == std::string_view::npos) return true;
    // Skips the NUL itself. A trailing NUL leaves an empty run, which validates, so "a\0" is
    // accepted.
    s.remove_prefix(nul + 1);
  }
}

std::optional<std::string> read_utf8_file(const std::filesystem::path& file) {
  gchar* raw = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(file.c_str(), &raw, &length, nullptr)) return std::nullopt;
  // Frees GLib's buffer on every path, including the early return after the copy into text.
  std::unique_ptr<gchar, decltype(&g_free)> owned(raw, &g_free);
  std::string text(raw, length);
  if (!is_utf8(text)) return std::nullopt;
  return text;
}

}  // namespace state
