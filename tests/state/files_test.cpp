/*
 * Checks the state layer's file helpers: save_file from byte vectors and from runs of shared
 * memory, write_all with an injected writer, file_exists, find_in_path, and starting the desktop
 * opener through open_folder, open_file and spawn_explorer. Failures are compared with exact texts
 * of the form "system message (os error N)". Tests that need a size limit run save_file in a
 * forked child with RLIMIT_FSIZE lowered and SIGXFSZ ignored, so the limit becomes an error rather
 * than a signal that ends the process. The child reports through its exit status. The opener tests
 * put a script on PATH that records its arguments.
 */
#include "state/files.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "temp_folder.hpp"

namespace {

using state_test::read_text;
using state_test::TempFolder;
using state_test::write_text;
using Bytes = std::vector<std::uint8_t>;

// Copies the string byte for byte, so NUL and high bytes within its length are kept.
Bytes bytes_of(const std::string& s) { return Bytes(s.begin(), s.end()); }

// ---------------------------------------------------------------- save_file

struct SaveCase {
  const char* label;
  // The content written to the file before saving; nullopt means the file does not exist yet.
  std::optional<std::string> before;
  std::string data;
};

class SaveFile : public testing::TestWithParam<SaveCase> {};

// Each case reads the file back whole, so leftover old bytes after shorter data, or lost NUL and
// high bytes, would fail the comparison.
TEST_P(SaveFile, FileHoldsExactlyTheData) {
  TempFolder dir;
  const auto file = dir / "download.bin";
  if (GetParam().before) write_text(file, *GetParam().before);
  auto saved = state::save_file(file, bytes_of(GetParam().data));
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_EQ(read_text(file), GetParam().data);
}

INSTANTIATE_TEST_SUITE_P(Cases, SaveFile,
                         testing::Values(SaveCase{"empty_data_creates_empty_file", std::nullopt, ""},
                                         SaveCase{"empty_data_truncates", "old content", ""},
                                         SaveCase{"shorter_data_replaces_all", "a much longer old content", "new"},
                                         SaveCase{"binary_bytes", std::nullopt, std::string("\0\xFF\n\r\x80", 5)}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(SaveFileLarge, WrittenWhole) {
  TempFolder dir;
  // An uneven size, 48 MiB and 7 bytes, so the save cannot finish on a round chunk boundary.
  Bytes data(48u * 1024 * 1024 + 7);
  // Bytes that vary with their index, so a chunk written twice, skipped or out of order would show
  // in the comparison.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
  ASSERT_TRUE(state::save_file(dir / "large", data).ok());
  EXPECT_EQ(read_text(dir / "large"), std::string(data.begin(), data.end()));
}

// Bytes in a file of shared memory, as a large call of the page brings them, after `lead` other bytes.
shell::SharedBytes in_shared_memory(const Bytes& bytes, std::size_t lead) {
  // memfd_create makes an anonymous in-memory file; `lead` filler bytes of 0xee come before the
  // data so that the run starts at a non-zero offset.
  int fd = memfd_create("files-test", MFD_CLOEXEC);
  Bytes filled(lead, 0xee);
  filled.insert(filled.end(), bytes.begin(), bytes.end());
  // Advances by what each write reports until the filler and the data are all in the file.
  for (std::size_t at = 0; at < filled.size();) at += std::size_t(::write(fd, filled.data() + at, filled.size() - at));
  // The whole file is wrapped from offset 0 and run(lead, size) selects just the data, which is
  // what save_file receives.
  return shell::SharedBytes::adopt(fd, 0, filled.size()).run(lead, bytes.size());
}

// The old file of 8 MiB is longer than the 5 MiB of data, so the comparison also proves
// truncation; a lead of 4099 bytes is 4096 plus 3, so the run does not start on a 4096-byte
// boundary.
TEST(SaveFileShared, TheKernelCopiesTheRunIntoTheFileAndReplacesWhatWasThere) {
  TempFolder dir;
  Bytes data(5u * 1024 * 1024 + 3);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 11);
  write_text(dir / "f", std::string(8u * 1024 * 1024, 'x'));
  ASSERT_TRUE(state::save_file(dir / "f", in_shared_memory(data, 4099)).ok());
  EXPECT_EQ(read_text(dir / "f"), std::string(data.begin(), data.end()));

  ASSERT_TRUE(state::save_file(dir / "empty", in_shared_memory({}, 10)).ok());
  EXPECT_EQ(read_text(dir / "empty"), "");

  // A missing parent folder gives the same ENOENT text for a shared run as for a byte vector.
  auto refused = state::save_file((dir / "missing" / "f").string(), in_shared_memory({1}, 0));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "No such file or directory (os error 2)");
}

TEST(SaveFileErrors, AnswerTheSystemText) {
  TempFolder dir;
  std::filesystem::create_directory(dir / "folder");
  // The empty path fails in the system with ENOENT, while a path holding a NUL is refused by its
  // text alone, because as a C string it would end at the NUL and name dir/a.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {(dir / "missing" / "file").string(), "No such file or directory (os error 2)"},
      {(dir / "folder").string(), "Is a directory (os error 21)"},
      {"", "No such file or directory (os error 2)"},
      {(dir / "a").string() + std::string("\0b", 2), "nul byte found in provided data"},
  };
  for (const auto& [path, text] : cases) {
    auto saved = state::save_file(path, bytes_of("x"));
    ASSERT_FALSE(saved.ok()) << path;
    EXPECT_EQ(saved.error(), text) << path;
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));  // no folder is created
  EXPECT_FALSE(std::filesystem::exists(dir / "a"));        // nothing before the NUL is used
}

// A download that cannot be written whole (here: more bytes than the process
// may write, RLIMIT_FSIZE, as a full disk would) leaves neither a half file
// under the final name nor a half-replaced old file, and nothing beside it.
TEST(SaveFileFailures, ANewFileThatCannotBeWrittenIsNotLeftBehind) {
  TempFolder dir;
  // A file of more bytes than the process may write (RLIMIT_FSIZE) fails in the middle of writing.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // A soft and hard limit of 4096 bytes: the 64 KiB save passes it partway, and with SIGXFSZ
    // ignored the write fails with EFBIG, "File too large (os error 27)".
    rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    auto saved = state::save_file(dir / "big.bin", Bytes(64 * 1024, 7));
    const bool gone = !std::filesystem::exists(dir / "big.bin");
    // The folder must also be free of any temporary file the save used.
    const bool alone = std::filesystem::is_empty(dir.path());
    // std::_Exit runs no atexit handlers and no test teardown in the child, so only the exit code
    // reaches the parent.
    std::_Exit(!saved.ok() && saved.error() == "File too large (os error 27)" && gone && alone ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the failed save left a file behind or answered another error";
}

TEST(SaveFileFailures, AnExistingFileKeepsItsContentAndPermissionsWhenTheWriteFails) {
  TempFolder dir;
  const auto file = dir / "keep.txt";
  write_text(file, "complete old content");
  // Owner read and write only, so the check after the later successful save shows the replacement
  // kept the old file's permissions.
  std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    auto saved = state::save_file(file, Bytes(64 * 1024, 7));
    // The child only reports whether the save failed; the parent checks the content, because the
    // child's view ends with its exit.
    std::_Exit(saved.ok() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the write did not fail";
  EXPECT_EQ(read_text(file), "complete old content");
  // Listing the folder shows that the failed attempt left no temporary file beside keep.txt.
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename());
  EXPECT_EQ(names, (std::vector<std::string>{"keep.txt"}));

  ASSERT_TRUE(state::save_file(file, bytes_of("new")).ok());
  EXPECT_EQ(read_text(file), "new");
  EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// The file is written beside its name under none (or a short one), so a name
// may use all 255 bytes: a new file and the replacement of an old one.
TEST(SaveFileNames, NamesOfUpTo255BytesAreSavedAndReplaced) {
  TempFolder dir;
  // Each name is length - 4 letters plus ".pdf", so exactly `length` bytes; 255 is NAME_MAX on
  // Linux, so a temporary name built by lengthening it could not be created.
  for (std::size_t length : {243u, 249u, 255u}) {
    const auto file = dir / (std::string(length - 4, 'r') + ".pdf");
    ASSERT_TRUE(state::save_file(file, bytes_of("first")).ok()) << length;
    auto again = state::save_file(file, bytes_of("second"));
    ASSERT_TRUE(again.ok()) << length << ": " << again.error();
    EXPECT_EQ(read_text(file), "second");
  }
  // Three names, each saved twice: exactly three entries means neither saving nor replacing left
  // another file behind.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 3u);
}

// ---------------------------------------------------------------- write_all

TEST(WriteAll, ContinuesAfterPartialAndInterruptedWrites) {
  std::string out;
  int calls = 0;
  // The writer takes at most 3 bytes a call and fails the second call with EINTR, so 16 bytes need
  // 3+3+3+3+3+1 over six successful calls; write_all must retry after EINTR and advance past each
  // partial write.
  auto writer = [&](int, const void* buf, std::size_t count) -> ssize_t {
    ++calls;
    if (calls == 2) {
      errno = EINTR;
      return -1;
    }
    std::size_t n = std::min<std::size_t>(count, 3);
    out.append(static_cast<const char*>(buf), n);
    return static_cast<ssize_t>(n);
  };
  const std::string data = "0123456789abcdef";
  // The descriptor -1 is passed through to the writer, which ignores it, so no real file is
  // touched.
  auto written = state::write_all(-1, reinterpret_cast<const std::uint8_t*>(data.data()), data.size(), writer);
  ASSERT_TRUE(written.ok()) << written.error();
  EXPECT_EQ(out, data);
}

TEST(WriteAll, ZeroOrFailedWriteStops) {
  struct Case {
    ssize_t result;
    int error;
    std::string text;
  };
  // A return of 0 makes no progress and answers a fixed text, while -1 answers the errno text;
  // calls == 2 shows that write_all stops on either instead of retrying.
  for (const Case& c : {Case{0, 0, "failed to write whole buffer"}, Case{-1, ENOSPC, "No space left on device (os error 28)"},
                        Case{-1, EIO, "Input/output error (os error 5)"}}) {
    int calls = 0;
    auto writer = [&](int, const void*, std::size_t count) -> ssize_t {
      // Half of the 10 bytes go first, so the stop also happens after progress was made.
      if (++calls == 1) return static_cast<ssize_t>(count / 2);  // a partial write first
      errno = c.error;
      return c.result;
    };
    const std::uint8_t data[10] = {};
    auto written = state::write_all(-1, data, sizeof data, writer);
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error(), c.text);
    EXPECT_EQ(calls, 2);
  }
}

// ---------------------------------------------------------------- file_exists

TEST(FileExists, AnswersForEveryKindOfPath) {
  TempFolder dir;
  write_text(dir / "file", "x");
  std::filesystem::create_directory(dir / "folder");
  std::filesystem::create_symlink(dir / "file", dir / "link");
  std::filesystem::create_symlink(dir / "gone", dir / "dangling");
  // Links are followed: a link to a file counts and a dangling one does not. A path through a
  // regular file, the empty path and a path with a NUL all answer false with ok() still true
  // rather than an error.
  const std::vector<std::pair<std::string, bool>> cases = {
      {(dir / "file").string(), true},
      {(dir / "folder").string(), true},
      {(dir / "link").string(), true},
      {(dir / "dangling").string(), false},
      {(dir / "missing").string(), false},
      {(dir / "file" / "below").string(), false},
      {"", false},
      {(dir / "file").string() + std::string("\0x", 2), false},
  };
  for (const auto& [path, expected] : cases) {
    auto exists = state::file_exists(path);
    ASSERT_TRUE(exists.ok());
    EXPECT_EQ(exists.value(), expected) << path;
  }
}

// ---------------------------------------------------------------- find_in_path

TEST(FindInPath, OnlyExecutableFilesOfNamedFolders) {
  TempFolder dir;
  for (const char* sub : {"plain", "folder", "good", "cwd"}) std::filesystem::create_directory(dir / sub);
  write_text(dir / "plain" / "tool", "");                     // not executable
  std::filesystem::create_directory(dir / "folder" / "tool");  // a folder
  write_text(dir / "good" / "tool", "#!/bin/sh\n");
  write_text(dir / "cwd" / "tool", "#!/bin/sh\n");
  std::filesystem::permissions(dir / "good" / "tool", std::filesystem::perms::owner_all);
  std::filesystem::permissions(dir / "cwd" / "tool", std::filesystem::perms::owner_all);
  const std::string plain = (dir / "plain").string(), folder = (dir / "folder").string(),
                    good = (dir / "good").string();

  // The current folder holds an executable tool, so a search that read an empty PATH entry as the
  // current folder would find it there.
  const auto old_cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir / "cwd");
  // Skips the non-executable file, the folder and the empty entry; the trailing slash of the good
  // entry adds no second slash to the answer.
  EXPECT_EQ(state::find_in_path("tool", plain + ":" + folder + "::" + good + "/"), good + "/tool");
  EXPECT_EQ(state::find_in_path("tool", good + ":" + plain), good + "/tool");
  EXPECT_EQ(state::find_in_path("tool", ":" + plain + ":"), "");  // the current folder is not searched
  EXPECT_EQ(state::find_in_path("tool", ""), "");
  // Only EXPECT checks come before this, so the old folder is restored even when one of them
  // fails.
  std::filesystem::current_path(old_cwd);
}

// ---------------------------------------------------------------- spawn_explorer

class SpawnExplorer : public testing::Test {
 protected:
  // Saves PATH for TearDown to restore, since setenv changes it for the whole process.
  void SetUp() override {
    if (const char* p = std::getenv("PATH")) saved_path_ = p;
    std::filesystem::create_directory(dir_ / "bin");
    out_ = dir_ / "argv.txt";
    // A stand-in opener: records how many arguments it got and each of them.
    write_text(dir_ / "bin" / "xdg-open",
               "#!/bin/sh\nfor a in \"$@\"; do printf '<%s>' \"$a\"; done > \"" + out_.string() + ".tmp\"\n"
               "/bin/mv \"" + out_.string() + ".tmp\" \"" + out_.string() + "\"\n");
    // The script writes to a .tmp file and renames it, so the output file only ever holds a
    // complete argument list.
    std::filesystem::permissions(dir_ / "bin" / "xdg-open", std::filesystem::perms::owner_all);
    // A missing folder and an empty entry come before the script folder, so the opener is found
    // only by skipping both.
    setenv("PATH", ("/nonexistent::" + (dir_ / "bin").string()).c_str(), 1);
  }
  void TearDown() override { setenv("PATH", saved_path_.c_str(), 1); }

  std::optional<std::string> wait_for_output() {
    // Polls 500 times every 10 ms, about 5 s, for the opener to run on its own.
    for (int i = 0; i < 500; ++i) {
      if (auto text = read_text(out_)) return text;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
  }

  TempFolder dir_;
  std::filesystem::path out_;
  std::string saved_path_;
};

TEST_F(SpawnExplorer, PassesThePathAsOneUnchangedArgument) {
  // Blanks, a tab, a trailing backslash, quotes and shell command syntax, an empty string and a
  // leading dash must each come back as exactly one unchanged argument, which a shell or an option
  // parser between here and the opener would break.
  const std::vector<std::string> paths = {
      "/tmp/with blanks/and\ttab", "C:\\ends\\with\\", "quote\"d \\\" $(touch /tmp/x) `id` ;|&", "", "-v"};
  for (const std::string& path : paths) {
    for (auto open : {state::open_folder, state::open_file}) {
      // Removes the previous output so the wait cannot return the last run's text.
      std::filesystem::remove(out_);
      auto opened = open(path);
      ASSERT_TRUE(opened.ok()) << opened.error();
      EXPECT_EQ(wait_for_output(), "<" + path + ">");
    }
  }
}

TEST_F(SpawnExplorer, LeavesNoChildBehind) {
  ASSERT_TRUE(state::spawn_explorer("/x").ok());
  ASSERT_TRUE(wait_for_output());
  // Gives the process started in between time to end before the check for children.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // The started program is not our child, and the helper in between was reaped.
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST_F(SpawnExplorer, RefusesWhatCannotBeStarted) {
  auto nul = state::spawn_explorer(std::string("a\0b", 3));
  ASSERT_FALSE(nul.ok());
  EXPECT_EQ(nul.error(), "nul byte found in provided data");

  // PATH names a single folder that does not exist, so the opener cannot be found and nothing is
  // started.
  setenv("PATH", (dir_ / "nothing-here").c_str(), 1);
  auto missing = state::open_folder("/tmp");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "program not found");
}

}  // namespace
