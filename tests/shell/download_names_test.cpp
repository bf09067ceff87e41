#include "shell/download_names.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

TEST(DownloadNames, KeepOnlyThePlainLastPieceOfTheSuggestedName) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"bundle.zip", "bundle.zip"},
      {"../../.bashrc", ".bashrc"},
      {"/etc/passwd", "passwd"},
      {"C:\\Users\\x\\evil.exe", "evil.exe"},
      {"dir/", "download"},
      {"..", "download"},
      {"", "download"},
      {"  report .pdf  ", "report .pdf"},
      {std::string("a\nb\x01.txt"), "ab.txt"},
  };
  for (const auto& [suggested, expected] : cases) {
    EXPECT_EQ(shell::safe_download_name(suggested), expected) << suggested;
  }
}

TEST(DownloadNames, CountUpwardsBeforeTheLastExtensionUntilANameIsFree) {
  std::set<std::string> taken = {"/d/app.tar.gz", "/d/app.tar (1).gz", "/d/notes", "/d/notes (1)", "/d/notes (2)"};
  auto exists = [&](const std::filesystem::path& p) { return taken.count(p.string()) > 0; };
  EXPECT_EQ(shell::free_download_path("/d", "free.txt", exists), "/d/free.txt");
  EXPECT_EQ(shell::free_download_path("/d", "app.tar.gz", exists), "/d/app.tar (2).gz");
  EXPECT_EQ(shell::free_download_path("/d", "notes", exists), "/d/notes (3)");
}

}  // namespace
