#pragma once
// The page's path facility: pure functions on POSIX paths, and the usual base
// folders of a Linux desktop.
#include <optional>
#include <string>
#include <vector>

#include "shell/result.hpp"

namespace shell::plugins::path {

// The last component ("/a/b.txt" -> "b.txt"); `ext` is cut off its end when it
// ends the name and is not the whole name (".txt" or "txt").
Result<std::string> basename(const std::string& path, const std::optional<std::string>& ext = std::nullopt);
// Everything before the last component ("/a/b.txt" -> "/a", "b" -> ".", "/" -> "/").
Result<std::string> dirname(const std::string& path);
// The extension without its dot ("a.tar.gz" -> "gz"); an error when there is none.
Result<std::string> extname(const std::string& path);
bool is_absolute(const std::string& path);
// Lexically normal: "." and ".." resolved, repeated and trailing "/" removed;
// "" is ".".
std::string normalize(const std::string& path);
// The parts joined with "/" (an absolute part restarts the path), normalised.
std::string join(const std::vector<std::string>& parts);
// join() made absolute against the current folder.
Result<std::string> resolve(const std::vector<std::string>& parts);

// A base folder by name: "home", "config", "data", "localData", "cache",
// "temp", "runtime", "download", "desktop", "document", "picture", "video",
// "audio", "public", "template", "font", "executable", "resource",
// "appConfig", "appData", "appLocalData", "appCache", "appLog". `identifier`
// names the program's own sub-folders. An error for an unknown name or a
// folder the desktop does not define.
Result<std::string> base_directory(const std::string& name, const std::string& identifier);

}  // namespace shell::plugins::path
