#pragma once
// Text helpers shared by the readers of the AWS files: Unicode white space,
// trimming, UTF-8 checks and reading a whole file as UTF-8.
#include <glib.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace state {

// Unicode White_Space (a byte-order mark, U+FEFF, is not white space).
bool is_white_space(gunichar c);

// `s` without the Unicode white space at both ends. `s` must be valid UTF-8.
std::string_view trim(std::string_view s);

// Whether `s` begins (ends) with a Unicode white-space character. `s` must be valid UTF-8.
bool begins_with_white_space(std::string_view s);
bool ends_with_white_space(std::string_view s);

// Valid UTF-8; NUL characters are allowed.
bool is_utf8(std::string_view s);

// The whole file as UTF-8 text, or nothing when it cannot be read or is not UTF-8.
std::optional<std::string> read_utf8_file(const std::filesystem::path& file);

}  // namespace state
