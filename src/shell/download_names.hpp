#pragma once
// The names downloads get on disk. One rule for every download, the page's
// (an S3 object saved into the download folder) and the web view's own (an
// attachment the server names): the name is shown in toasts and written to the
// folder, so nothing in it may hide, reorder or fake what it says, leave the
// folder, or make a file the file manager hides.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace shell {

// The longest file name the file systems of the desktop take, in bytes.
inline constexpr std::size_t kMaxFileNameBytes = 255;

// A name that is safe as one file name in a folder:
// - control characters (C0, DEL, C1), format characters that reorder or hide
//   text (bidirectional marks, embeddings, overrides and isolates, zero-width
//   spaces, the byte-order mark; zero-width joiners stay, scripts and emoji
//   need them), line and paragraph separators, bytes that are no UTF-8 and the
//   separators "/" and "\" each become "_";
// - blanks around the name go;
// - a leading dot becomes "_" (no hidden file, no dotfile replaced);
// - "", "." and ".." (and any name of dots alone) become "download";
// - a name longer than `limit` bytes is cut on a character boundary, keeping
//   its extension (what follows the last dot) when that is short.
// (A writer that puts a suffix of its own on the name while it writes asks for
// a lower limit.)
std::string safe_file_name(std::string_view name, std::size_t limit = kMaxFileNameBytes);

// The web view's suggested name: its last piece after "/" or "\", made safe.
std::string safe_download_name(std::string_view suggested, std::size_t limit = kMaxFileNameBytes);

// The n-th name tried when `name` is taken: "base (n).ext", the extension
// being what follows the last dot ("report (1).pdf", "archive.tar (1).gz",
// "README (1)"); the base is cut on a character boundary when the whole would
// exceed `limit` bytes. n = 0 answers the name itself.
std::string numbered_name(const std::string& name, unsigned n, std::size_t limit = kMaxFileNameBytes);

// `folder / name` when that is free, else the first free numbered name.
std::filesystem::path free_download_path(const std::filesystem::path& folder, const std::string& name,
                                         const std::function<bool(const std::filesystem::path&)>& exists,
                                         std::size_t limit = kMaxFileNameBytes);

}  // namespace shell
