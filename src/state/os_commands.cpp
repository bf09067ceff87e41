/*
 * Answers the operating-system commands. The OS name is fixed at build time by the preprocessor,
 * and the back-button flag is accepted and ignored. The download folder comes from what GLib
 * reports, passed through download_directory_from, so the same rule can be checked with given
 * inputs.
 */
#include "state/os_commands.hpp"

#include <glib.h>

#include <memory>

#if defined(__APPLE__)
#include <TargetConditionals.h>
#endif

namespace state {
namespace {

// The first matching platform macro wins. Android is tested before Linux because __linux__ is also
// defined there, and an unlisted system stops the build.
constexpr const char* kOsName =
#if defined(_WIN32)
    "windows";
#elif defined(__ANDROID__)
    "android";
#elif defined(__linux__)
    "linux";
#elif defined(__APPLE__) && TARGET_OS_IPHONE
    "ios";
#elif defined(__APPLE__)
    "macos";
#elif defined(__FreeBSD__)
    "freebsd";
#elif defined(__OpenBSD__)
    "openbsd";
#elif defined(__NetBSD__)
    "netbsd";
#elif defined(__DragonFly__)
    "dragonfly";
#else
#error "unknown operating system: add its name here"
#endif

std::string valid_utf8(const char* bytes) {
  // g_utf8_make_valid copies the nul-terminated bytes (length -1), replacing invalid sequences.
  // The unique_ptr frees that copy with g_free once the std::string has been built from it.
  std::unique_ptr<gchar, decltype(&g_free)> text(g_utf8_make_valid(bytes, -1), &g_free);
  return text.get();
}

}  // namespace

shell::Result<std::string> get_os() { return std::string(kOsName); }

shell::Result<shell::Nothing> set_back_button_intercept(bool) { return shell::Nothing{}; }

shell::Result<std::string> download_directory_from(const char* special_downloads, const char* home) {
  if (special_downloads && *special_downloads) return valid_utf8(special_downloads);
  if (home && *home) {
    std::string dir = valid_utf8(home);
    // The text is non-empty here because `home` was. For example, "/home/a" gives
    // "/home/a/Downloads", and "/" gives "/Downloads".
    if (dir.back() != '/') dir += '/';
    return dir + "Downloads";
  }
  return shell::Result<std::string>::fail("Could not find home directory");
}

shell::Result<std::string> get_default_download_directory() {
  // GLib answers in the file-name encoding, which is the raw bytes on Linux.
  return download_directory_from(g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD), g_get_home_dir());
}

shell::Result<std::string> get_android_download_directory() {
  return shell::Result<std::string>::fail("Not on Android");
}

}  // namespace state
