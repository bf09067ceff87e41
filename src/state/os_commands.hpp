#pragma once
// Small commands about the operating system the program runs on.
#include <string>

#include "shell/result.hpp"

namespace state {

// The lower-case name of the operating system this program was built for:
// "linux", "windows", "macos", "android", "ios", ...
shell::Result<std::string> get_os();

// Accepts the flag and does nothing: there is no back button on the desktop.
shell::Result<shell::Nothing> set_back_button_intercept(bool enabled);

// The user's download folder: the desktop's special Downloads folder when it is
// set, else the home folder joined with "Downloads" by "/"; else "Could not find
// home directory". Not created and not tested for existence.
shell::Result<std::string> get_default_download_directory();

// The rule of get_default_download_directory over the two answers of the system
// (either may be null): what the command answers for them. Bytes that are not
// valid UTF-8 become U+FFFD.
shell::Result<std::string> download_directory_from(const char* special_downloads, const char* home);

// Always fails with "Not on Android".
shell::Result<std::string> get_android_download_directory();

}  // namespace state
