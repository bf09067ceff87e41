#pragma once
// Where the web view's own downloads land: a plain file name taken from what
// the server suggests, made free in the folder by a counter in parentheses.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace shell {

// The last piece of a suggested name, without folders ("/" or "\"), control
// characters or surrounding blanks; "download" when nothing usable is left
// ("", ".", "..").
std::string safe_download_name(std::string_view suggested);

// `folder / name` when that is free, else the first free of "base (1).ext",
// "base (2).ext", ... (the extension is what follows the last dot).
std::filesystem::path free_download_path(const std::filesystem::path& folder, const std::string& name,
                                         const std::function<bool(const std::filesystem::path&)>& exists);

}  // namespace shell
