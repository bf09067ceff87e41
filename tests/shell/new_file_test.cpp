/*
 * Tests shell::NewFile and shell::ensure_folder. NewFile writes bytes into a folder under no
 * visible name, and only place or place_free gives the file its name. Each parameterized test runs
 * twice: once with create's flag true (nameless) and once with it false (hidden name). Tests call
 * create, then write, then finish, then place or place_free. A NewFile dropped before it is placed
 * leaves nothing in the folder. Folder gives each test a fresh temporary directory and removes it
 * afterwards.
 */
#include "shell/new_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Folder {
  Folder() {
    // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array.
    char pattern[] = "/tmp/pellmoran-new-file-XXXXXX";
    path = ::mkdtemp(pattern);
  }
  ~Folder() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of a destructor.
    fs::remove_all(path, ec);
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(path)) out.push_back(e.path().filename().string());
    // Sorted, so comparisons with expected name lists do not depend on the order in which the
    // directory lists its entries.
    std::sort(out.begin(), out.end());
    return out;
  }
  fs::path path;
};

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void put(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// Returns "" on success or the first error text, so tests can compare with "" and still show the
// message when it fails.
std::string write_whole(shell::NewFile& f, const std::string& text) {
  auto w = f.write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  if (!w) return w.error();
  auto done = f.finish();
  return done ? "" : done.error();
}

// Both ways a new file is written: without a name (O_TMPFILE) and under a hidden one.
class NewFile : public ::testing::TestWithParam<bool> {};
INSTANTIATE_TEST_SUITE_P(Ways, NewFile, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "nameless" : "hidden_name"; });

TEST_P(NewFile, TakesItsNameOnlyWhenPlacedAndReplacesTheOldFileWhole) {
  Folder dir;
  put(dir.path / "report.pdf", "old");
  auto f = shell::NewFile::create(dir.path.string(), GetParam());
  ASSERT_TRUE(f) << f.error();
  ASSERT_EQ(write_whole(f.value(), "new bytes"), "");
  EXPECT_EQ(f.value().written(), 9u);
  // Before place, the old file is untouched: writing and finishing did not replace report.pdf.
  EXPECT_EQ(read(dir.path / "report.pdf"), "old");
  auto placed = f.value().place("report.pdf");
  ASSERT_TRUE(placed) << placed.error();
  EXPECT_EQ(placed.value(), (dir.path / "report.pdf").string());
  EXPECT_EQ(read(dir.path / "report.pdf"), "new bytes");
  // Only one entry remains, so no hidden or temporary name outlives the replacement.
  EXPECT_EQ(dir.names(), std::vector<std::string>{"report.pdf"});
}

TEST_P(NewFile, OneThatIsNeverPlacedLeavesNothingUnderAnyName) {
  Folder dir;
  put(dir.path / "keep.txt", "kept");
  {
    auto f = shell::NewFile::create(dir.path.string(), GetParam());
    ASSERT_TRUE(f) << f.error();
    // This file is dropped after a write and before finish. The next one is dropped after finish
    // and before place. Neither may leave a name behind.
    ASSERT_TRUE(f.value().write(reinterpret_cast<const std::uint8_t*>("half"), 4));
  }
  {
    auto f = shell::NewFile::create(dir.path.string(), GetParam());
    ASSERT_TRUE(f) << f.error();
    ASSERT_EQ(write_whole(f.value(), "whole, not placed"), "");
  }
  EXPECT_EQ(dir.names(), std::vector<std::string>{"keep.txt"});
  EXPECT_EQ(read(dir.path / "keep.txt"), "kept");
}

TEST_P(NewFile, NamesOfUpTo255BytesAreWrittenAndNumbered) {
  Folder dir;
  // The second copy of each name goes through place_free, which has to number it because the first
  // copy took the name. The result must still fit in 255 bytes, so for the 255-byte name a suffix
  // such as " (1)" cannot simply be appended, since that would give 259 bytes.
  for (std::size_t length : {243u, 250u, 255u}) {
    const std::string name = std::string(length - 4, 'n') + ".bin";
    for (int copy = 0; copy < 2; ++copy) {
      auto f = shell::NewFile::create(dir.path.string(), GetParam());
      ASSERT_TRUE(f) << f.error();
      ASSERT_EQ(write_whole(f.value(), name), "");
      auto placed = copy == 0 ? f.value().place(name) : f.value().place_free(name);
      ASSERT_TRUE(placed) << length << ": " << placed.error();
      EXPECT_LE(fs::path(placed.value()).filename().string().size(), 255u);
      EXPECT_EQ(read(placed.value()), name);
    }
  }
  // Three lengths times two copies gives six distinct files.
  EXPECT_EQ(dir.names().size(), 6u);
}

TEST_P(NewFile, PlacedAtOnceUnderOneFreeNameTheyEndUnderAsManyNames) {
  Folder dir;
  put(dir.path / "report.pdf", "already here");
  constexpr int kFiles = 12;
  std::vector<std::string> paths(kFiles);
  std::vector<std::thread> threads;
  for (int i = 0; i < kFiles; ++i) {
    // Twelve threads race to claim the same taken name. Each must end under its own numbered name,
    // from "report (1).pdf" to "report (12).pdf", holding its own text.
    threads.emplace_back([&, i] {
      auto f = shell::NewFile::create(dir.path.string(), GetParam());
      if (!f || write_whole(f.value(), "file " + std::to_string(i)) != "") return;
      auto placed = f.value().place_free("report.pdf");
      if (placed) paths[i] = placed.value();
    });
  }
  for (auto& t : threads) t.join();
  std::set<std::string> distinct(paths.begin(), paths.end());
  // Twelve distinct paths means no two threads were given the same free name.
  EXPECT_EQ(distinct.size(), std::size_t(kFiles));
  for (int i = 0; i < kFiles; ++i) {
    ASSERT_FALSE(paths[i].empty()) << i;
    EXPECT_EQ(read(paths[i]), "file " + std::to_string(i));
  }
  std::vector<std::string> expected{"report.pdf"};
  for (int n = 1; n <= kFiles; ++n) expected.push_back("report (" + std::to_string(n) + ").pdf");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(dir.names(), expected);
  // place_free never overwrites the existing file that holds the name.
  EXPECT_EQ(read(dir.path / "report.pdf"), "already here");
}

TEST_P(NewFile, KeepsTheModeItIsGiven) {
  Folder dir;
  auto f = shell::NewFile::create(dir.path.string(), GetParam());
  ASSERT_TRUE(f) << f.error();
  // finish with no prior write leaves an empty file and takes the mode the file is to have.
  ASSERT_TRUE(f.value().finish(0640));
  ASSERT_TRUE(f.value().place("m"));
  struct stat info {};
  ASSERT_EQ(::stat((dir.path / "m").c_str(), &info), 0);
  // Masking with 0777 compares only the permission bits and drops the file-type bits.
  EXPECT_EQ(info.st_mode & 0777, 0640u);
}

TEST(NewFileFolder, AMissingFolderIsMadeWithItsParentsAndAFailureNamesIt) {
  Folder dir;
  const fs::path deep = dir.path / "home" / "Downloads" / "s3";
  ASSERT_TRUE(shell::ensure_folder(deep.string()));
  EXPECT_TRUE(fs::is_directory(deep));
  EXPECT_TRUE(shell::ensure_folder(deep.string()));  // there already

  put(dir.path / "file", "x");
  const std::string under_file = (dir.path / "file" / "Downloads").string();
  auto refused = shell::ensure_folder(under_file);
  // Creation fails because a parent is a regular file. The message names the folder and ends with
  // the OS error text.
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "The download folder " + under_file + " does not exist and could not be created: Not a directory (os error 20)");
  // A path that exists but is not a directory gets its own message, without an OS error.
  auto not_folder = shell::ensure_folder((dir.path / "file").string());
  ASSERT_FALSE(not_folder);
  EXPECT_EQ(not_folder.error(), "The download folder " + (dir.path / "file").string() + " is not a folder");

  auto missing = shell::NewFile::create((dir.path / "nowhere").string());
  ASSERT_FALSE(missing);
  // create does not make a missing folder. Its failure carries only the OS error, without the
  // folder-naming text that ensure_folder adds.
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

}  // namespace
