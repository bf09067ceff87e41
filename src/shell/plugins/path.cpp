/*
 * Implements the path helpers as string work on POSIX paths, with std::filesystem for lexical
 * normalisation and GLib for the desktop's folders. basename, dirname and extname strip trailing
 * slashes first, and extname builds on basename. join and resolve both finish through normalize,
 * so their results carry no trailing slash except the root itself. base_directory maps a name to a
 * folder and answers an error instead of an empty path.
 */
#include "shell/plugins/path.hpp"

#include <glib.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <system_error>

namespace shell::plugins::path {
namespace fs = std::filesystem;

namespace {

// Keeps a lone "/" so the root survives: "a//" gives "a", "///" gives "/".
std::string strip_trailing_slashes(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

// GLib may answer null; it becomes the empty string, which base_directory treats as a folder that
// is not defined.
std::string from_glib(const char* p) { return p ? std::string(p) : std::string(); }

// Reads the link /proc/self/exe, which Linux keeps for the running program; when it cannot be
// read, the empty answer makes "resource" fail as undefined.
std::string executable_dir() {
  std::error_code ec;
  auto exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : exe.parent_path().string();
}

}  // namespace

Result<std::string> basename(const std::string& path, const std::optional<std::string>& ext) {
  std::string p = strip_trailing_slashes(path);
  std::string name = fs::path(p).filename().string();
  // "/" has an empty file name and "x/.." ends in "..", so both fail here.
  if (name.empty() || name == "/" || name == "..") return Result<std::string>::fail("path has no file name: " + path);
  if (ext && !ext->empty()) {
    std::string e = (*ext)[0] == '.' ? *ext : "." + *ext;
    // The suffix is cut only when it is shorter than the name: basename("a.txt", "txt") is "a",
    // but basename(".txt", ".txt") keeps ".txt".
    if (name.size() > e.size() && name.compare(name.size() - e.size(), e.size(), e) == 0)
      name.resize(name.size() - e.size());
  }
  return name;
}

Result<std::string> dirname(const std::string& path) {
  // An empty path is an error here, while normalize answers ".".
  if (path.empty()) return Result<std::string>::fail("path is empty");
  std::string p = strip_trailing_slashes(path);
  // Trace: "/a/b/" is stripped to "/a/b", its last slash is at 2, and the answer is "/a". "a//b"
  // cuts to "a/", which the final strip makes "a". "/a" has its slash at 0, so it answers "/".
  if (p == "/") return std::string("/");
  auto slash = p.rfind('/');
  if (slash == std::string::npos) return std::string(".");
  if (slash == 0) return std::string("/");
  return strip_trailing_slashes(p.substr(0, slash));
}

Result<std::string> extname(const std::string& path) {
  auto name = basename(path);
  if (!name) return name;
  const std::string& n = name.value();
  // A leading dot does not start an extension: ".bashrc" fails, and so does "a." with nothing
  // after its dot.
  auto dot = n.rfind('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == n.size())
    return Result<std::string>::fail("path has no extension: " + path);
  return n.substr(dot + 1);
}

bool is_absolute(const std::string& path) { return !path.empty() && path[0] == '/'; }

std::string normalize(const std::string& path) {
  if (path.empty()) return ".";
  // lexically_normal can leave a trailing slash ("a/b/.." becomes "a/"), which the strip below
  // removes.
  std::string n = fs::path(path).lexically_normal().string();
  if (n.empty()) return ".";
  return strip_trailing_slashes(n);
}

std::string join(const std::vector<std::string>& parts) {
  fs::path p;
  // Empty parts are skipped. Appending an absolute part with /= replaces what came before, so
  // join({"a", "/b", "c"}) is "/b/c".
  for (const auto& part : parts)
    if (!part.empty()) p /= part;
  return normalize(p.string());
}

Result<std::string> resolve(const std::vector<std::string>& parts) {
  std::error_code ec;
  // The answer depends on the process's current folder at the moment of the call; when it cannot
  // be read, the error text is returned.
  auto cwd = fs::current_path(ec);
  if (ec) return Result<std::string>::fail(ec.message());
  fs::path p = cwd;
  for (const auto& part : parts)
    if (!part.empty()) p /= part;
  return normalize(p.string());
}

Result<std::string> base_directory(const std::string& name, const std::string& identifier) {
  const std::string home = from_glib(g_get_home_dir());
  const std::string config = from_glib(g_get_user_config_dir());
  const std::string data = from_glib(g_get_user_data_dir());
  const std::string cache = from_glib(g_get_user_cache_dir());
  auto special = [](GUserDirectory d) { return from_glib(g_get_user_special_dir(d)); };
  // The program's own folder is base + "/" + identifier. It is empty when either part is empty, so
  // with no identifier every app* name fails as undefined.
  auto own = [&](const std::string& base) { return identifier.empty() || base.empty() ? std::string() : base + "/" + identifier; };

  std::string dir;
  if (name == "home") dir = home;
  else if (name == "config") dir = config;
  else if (name == "data" || name == "localData") dir = data;
  else if (name == "cache") dir = cache;
  else if (name == "temp") dir = from_glib(g_get_tmp_dir());
  else if (name == "runtime") {
    // GLib falls back to the cache folder when XDG_RUNTIME_DIR is unset; a
    // runtime folder that is not one is worse than none.
    const char* xdg = g_getenv("XDG_RUNTIME_DIR");
    dir = xdg ? xdg : "";
  }
  else if (name == "download") dir = special(G_USER_DIRECTORY_DOWNLOAD);
  else if (name == "desktop") dir = special(G_USER_DIRECTORY_DESKTOP);
  else if (name == "document") dir = special(G_USER_DIRECTORY_DOCUMENTS);
  else if (name == "picture") dir = special(G_USER_DIRECTORY_PICTURES);
  else if (name == "video") dir = special(G_USER_DIRECTORY_VIDEOS);
  else if (name == "audio") dir = special(G_USER_DIRECTORY_MUSIC);
  else if (name == "public") dir = special(G_USER_DIRECTORY_PUBLIC_SHARE);
  else if (name == "template") dir = special(G_USER_DIRECTORY_TEMPLATES);
  else if (name == "font") dir = data.empty() ? std::string() : data + "/fonts";
  else if (name == "executable") dir = home.empty() ? std::string() : home + "/.local/bin";
  else if (name == "resource") dir = executable_dir();
  else if (name == "appConfig") dir = own(config);
  else if (name == "appData" || name == "appLocalData") dir = own(data);
  else if (name == "appCache") dir = own(cache);
  else if (name == "appLog") dir = own(data).empty() ? std::string() : own(data) + "/logs";
  else return Result<std::string>::fail("unknown base directory: " + name);
  // An unset variable or a special folder the desktop does not define ends here, rather than as an
  // empty path.
  if (dir.empty()) return Result<std::string>::fail("the " + name + " directory is not defined on this system");
  return dir;
}

}  // namespace shell::plugins::path
