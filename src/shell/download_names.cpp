/*
 * Turns an arbitrary suggested name into one safe file name: it decodes the name as UTF-8 with
 * GLib, replaces unsafe characters and stray bytes with "_", trims blanks, rewrites leading dots
 * and cuts the result to a byte limit. numbered_name and free_download_path reuse the same cutting
 * helpers to build "base (n).ext" variants. The caller's `exists` callback decides what counts as
 * taken.
 */
#include "shell/download_names.hpp"

#include <glib.h>

namespace shell {
namespace {

// Extensions up to this long are kept when a long name is cut.
constexpr std::size_t kKeptExtension = 32;

bool replaced(gunichar c) {
  if (c == '/' || c == '\\') return true;
  switch (g_unichar_type(c)) {
    case G_UNICODE_CONTROL:
    case G_UNICODE_LINE_SEPARATOR:
    case G_UNICODE_PARAGRAPH_SEPARATOR:
      return true;
    case G_UNICODE_FORMAT:
      // The joiners shape scripts and emoji and cannot reorder anything.
      return c != 0x200C && c != 0x200D;
    default:
      return false;
  }
}

// The longest start of `s` of at most `limit` bytes that ends on a character boundary.
std::string_view cut(std::string_view s, std::size_t limit) {
  if (s.size() <= limit) return s;
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  return s.substr(0, end);
}

// Cuts `name` to `limit` bytes, keeping a short extension whole.
std::string fit(const std::string& name, std::size_t limit) {
  if (name.size() <= limit) return name;
  const auto dot = name.rfind('.');
  // dot > 0 keeps a name like ".bashrc" from counting as pure extension; the kept extension
  // includes its dot. A 300-byte base plus ".pdf" at limit 255 becomes 251 base bytes plus ".pdf".
  if (dot != std::string::npos && dot > 0 && name.size() - dot <= kKeptExtension) {
    const std::string_view ext = std::string_view(name).substr(dot);
    return std::string(cut(std::string_view(name).substr(0, dot), limit - ext.size())) + std::string(ext);
  }
  return std::string(cut(name, limit));
}

std::string trim_blanks(std::string s) {
  const auto first = s.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

}  // namespace

std::string safe_file_name(std::string_view name, std::size_t limit) {
  std::string out;
  out.reserve(name.size());
  const char* p = name.data();
  const char* end = name.data() + name.size();
  while (p < end) {
    const gunichar c = g_utf8_get_char_validated(p, end - p);
    // -1 marks an invalid sequence and -2 one cut off by the end; only that one byte is replaced,
    // and decoding resumes at the next byte.
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
      out += '_';  // a byte that starts no character
      ++p;
      continue;
    }
    const char* next = g_utf8_next_char(p);
    if (c == 0 || replaced(c)) out += '_';
    else out.append(p, next);
    p = next;
  }
  // Trimming comes before the dot test so that " .. " also becomes "download"; an all-blank name
  // trims to "", which the test catches too.
  out = trim_blanks(std::move(out));
  if (out.find_first_not_of('.') == std::string::npos) return "download";
  for (std::size_t i = 0; i < out.size() && out[i] == '.'; ++i) out[i] = '_';
  // A cut can end on a blank, so the result is trimmed again.
  return trim_blanks(fit(out, limit));
}

std::string safe_download_name(std::string_view suggested, std::size_t limit) {
  const auto slash = suggested.find_last_of("/\\");
  if (slash != std::string_view::npos) suggested.remove_prefix(slash + 1);
  return safe_file_name(suggested, limit);
}

std::string numbered_name(const std::string& name, unsigned n, std::size_t limit) {
  if (n == 0) return name;
  const std::string mark = " (" + std::to_string(n) + ")";
  const auto dot = name.rfind('.');
  const std::string base = dot == std::string::npos ? name : name.substr(0, dot);
  const std::string ext = dot == std::string::npos ? std::string() : name.substr(dot);
  if (base.size() + mark.size() + ext.size() <= limit) return base + mark + ext;
  // With no room for the base, or a long extension, the whole name is cut and the mark goes last,
  // which drops the extension from the end.
  if (mark.size() + ext.size() < limit && ext.size() <= kKeptExtension)
    return std::string(cut(base, limit - mark.size() - ext.size())) + mark + ext;
  return std::string(cut(name, limit - mark.size())) + mark;
}

std::filesystem::path free_download_path(const std::filesystem::path& folder, const std::string& name,
                                         const std::function<bool(const std::filesystem::path&)>& exists,
                                         std::size_t limit) {
  // Tries n = 0, 1, 2 and so on, and stops only at the first candidate that `exists` reports free.
  for (unsigned n = 0;; ++n) {
    std::filesystem::path candidate = folder / numbered_name(name, n, limit);
    if (!exists(candidate)) return candidate;
  }
}

}  // namespace shell
