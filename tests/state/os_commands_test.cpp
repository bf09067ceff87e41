/*
 * Checks the state layer's operating-system commands on a Linux build: the platform name, the
 * back-button and Android download calls, the download folder, and the text of system errors.
 * download_directory_from is tested directly on given special-folder and home values.
 * get_default_download_directory is run in a death-test child, so GLib sees the test's own HOME
 * and XDG_CONFIG_HOME. Error texts take the form "system message (os error N)".
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "state/os_commands.hpp"
#include "state/os_error.hpp"

namespace {

TEST(OsCommands, GetOsNamesTheBuildPlatform) {
  auto os = state::get_os();
  ASSERT_TRUE(os.ok());
#if defined(__linux__) && !defined(__ANDROID__)
  EXPECT_EQ(os.value(), "linux");
#endif
}

TEST(OsCommands, BackButtonInterceptAcceptsEitherFlag) {
  EXPECT_TRUE(state::set_back_button_intercept(true).ok());
  EXPECT_TRUE(state::set_back_button_intercept(false).ok());
}

TEST(OsCommands, AndroidDownloadDirectoryIsNeverThere) {
  auto r = state::get_android_download_directory();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Not on Android");
}

struct DownloadCase {
  std::string name;
  // nullptr stands for an unset value, both for the special folder and for home.
  const char* special;
  const char* home;
  std::string expected;  // the path, or the error text when `fails`
  bool fails = false;
  // Lets gtest print the case's name rather than the raw bytes of the struct.
  friend void PrintTo(const DownloadCase& c, std::ostream* os) { *os << c.name; }
};

class DownloadDirectoryFrom : public testing::TestWithParam<DownloadCase> {};

TEST_P(DownloadDirectoryFrom, FollowsTheSpecialFolderThenTheHomeFolder) {
  const auto& c = GetParam();
  auto r = state::download_directory_from(c.special, c.home);
  if (c.fails) {
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.expected);
  } else {
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r.value(), c.expected);
  }
}

// An empty special folder counts as unset, and home joins Downloads without a doubled slash, so
// "/home/u/" and "/" give "/home/u/Downloads" and "/Downloads". Invalid UTF-8 becomes U+FFFD,
// bytes EF BF BD, from either source, and a special folder is used even with no home. A missing or
// empty home is an error.
INSTANTIATE_TEST_SUITE_P(
    Table, DownloadDirectoryFrom,
    testing::Values(DownloadCase{"special_folder_wins", "/mnt/other/Downloads", "/home/u", "/mnt/other/Downloads"},
                    DownloadCase{"no_special_folder", nullptr, "/home/u", "/home/u/Downloads"},
                    DownloadCase{"empty_special_folder", "", "/home/u", "/home/u/Downloads"},
                    DownloadCase{"home_with_trailing_slash", nullptr, "/home/u/", "/home/u/Downloads"},
                    DownloadCase{"home_is_root", nullptr, "/", "/Downloads"},
                    DownloadCase{"invalid_utf8_replaced", nullptr, "/home/b\xff" "d", "/home/b\xEF\xBF\xBD" "d/Downloads"},
                    DownloadCase{"invalid_utf8_in_special", "/d/\xc3(", nullptr, "/d/\xEF\xBF\xBD("},
                    DownloadCase{"no_home", nullptr, nullptr, "Could not find home directory", true},
                    DownloadCase{"empty_home", nullptr, "", "Could not find home directory", true}),
    [](const auto& info) { return info.param.name; });

// GLib caches the home and special folders per process, so each case runs the
// real command in a fresh child process with its own environment.
struct SystemCase {
  std::string name;
  std::string home;
  std::string user_dirs;  // contents of user-dirs.dirs, "" for none
  std::string expected;
  friend void PrintTo(const SystemCase& c, std::ostream* os) { *os << c.name; }
};

class DownloadDirectoryOfTheSystem : public testing::TestWithParam<SystemCase> {};

TEST_P(DownloadDirectoryOfTheSystem, AsGLibReportsIt) {
  // The threadsafe style runs the test binary again for the child, so it starts without folders
  // GLib cached earlier in this process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto& c = GetParam();
  // The child makes its own config folder, writes user-dirs.dirs only when the case gives one, and
  // removes the folder before exiting with 0 on a match; on a mismatch it prints its answer to
  // stderr, which the empty pattern accepts.
  EXPECT_EXIT(
      {
        char config_template[] = "/tmp/pellmoran-os-XXXXXX";
        const std::string config = mkdtemp(config_template);
        if (!c.user_dirs.empty()) std::ofstream(config + "/user-dirs.dirs") << c.user_dirs;
        setenv("HOME", c.home.c_str(), 1);
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        auto r = state::get_default_download_directory();
        std::filesystem::remove_all(config);
        const bool ok = r.ok() && r.value() == c.expected;
        if (!ok) std::fprintf(stderr, "answered: %s\n", r.ok() ? r.value().c_str() : r.error().c_str());
        std::fflush(stderr);
        _exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

// The folder with a blank is taken whole, "$HOME/Dl" is expanded with the HOME set in the child,
// and an invalid byte in home becomes U+FFFD.
INSTANTIATE_TEST_SUITE_P(
    Table, DownloadDirectoryOfTheSystem,
    testing::Values(SystemCase{"home_joined_with_downloads", "/nonexistent/home", "", "/nonexistent/home/Downloads"},
                    SystemCase{"moved_download_folder", "/nonexistent/home",
                               "XDG_DOWNLOAD_DIR=\"/mnt/other drive/Downloads\"\n", "/mnt/other drive/Downloads"},
                    SystemCase{"download_folder_under_home", "/nonexistent/home",
                               "XDG_DOWNLOAD_DIR=\"$HOME/Dl\"\n", "/nonexistent/home/Dl"},
                    SystemCase{"invalid_utf8_home", "/nonexistent/h\xff", "", "/nonexistent/h\xEF\xBF\xBD/Downloads"}),
    [](const auto& info) { return info.param.name; });

struct OsErrorCase {
  int code;
  std::string expected;
  friend void PrintTo(const OsErrorCase& c, std::ostream* os) { *os << c.code; }
};

class OsErrorText : public testing::TestWithParam<OsErrorCase> {};

TEST_P(OsErrorText, IsTheSystemMessageAndTheNumber) {
  EXPECT_EQ(state::os_error_text(GetParam().code), GetParam().expected);
}

#if defined(__linux__)
// The numbers in the expected texts are the Linux errno values.
INSTANTIATE_TEST_SUITE_P(Linux, OsErrorText,
                         testing::Values(OsErrorCase{ENOENT, "No such file or directory (os error 2)"},
                                         OsErrorCase{EACCES, "Permission denied (os error 13)"},
                                         OsErrorCase{EEXIST, "File exists (os error 17)"},
                                         OsErrorCase{EISDIR, "Is a directory (os error 21)"}));

// last_os_error_text reads errno when it is called, so errno is set just before; the error_code
// overload answers the same text as the int one.
TEST(OsErrorText, OfTheCurrentErrno) {
  errno = ENOTDIR;
  EXPECT_EQ(state::last_os_error_text(), "Not a directory (os error 20)");
  EXPECT_EQ(state::os_error_text(std::make_error_code(std::errc::no_such_file_or_directory)),
            "No such file or directory (os error 2)");
}
#endif

}  // namespace
