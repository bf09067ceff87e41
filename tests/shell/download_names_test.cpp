/*
 * Tests the rules for naming downloaded files. safe_file_name replaces each control, invisible or
 * directional character and each invalid byte with an underscore, replaces leading dots, trims
 * outer spaces and cuts long names on a character boundary while keeping the extension.
 * safe_download_name first reduces a web view's suggested path to its last piece. numbered_name
 * puts " (n)" before the last extension within the same byte limit, and free_download_path counts
 * upwards until its existence check finds a free path. The tests take the limit,
 * kMaxFileNameBytes, as 255 bytes, and valid_utf8 checks that cutting never splits a character.
 */
#include "shell/download_names.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

std::string repeat(const std::string& s, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

// Declared here so the tests can use it; the definition is at the end of the namespace.
bool valid_utf8(const std::string& s);

// Each rejected character or invalid byte becomes one underscore: "bad\xff\xfe.bin" becomes
// "bad__.bin". The zero-width joiner inside the emoji family is kept, so joined emoji survive.
// Each leading dot is replaced, not just the first, and a name made only of dots or spaces becomes
// download. Percent escapes are left as they are.
TEST(DownloadNames, OneNameIsMadeSafeForTheDiskAndForAToast) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"report.pdf", "report.pdf"},
      {"Bericht für März.pdf", "Bericht für März.pdf"},
      {"line\nbreak.txt", "line_break.txt"},
      {"esc\x1b[31mred.txt", "esc_[31mred.txt"},
      {std::string("nul\0byte", 8), "nul_byte"},
      {"del\x7f.txt", "del_.txt"},
      {"c1\xc2\x85next.txt", "c1_next.txt"},                 // U+0085, a C1 control
      {"invoice\xe2\x80\xaegnp.exe", "invoice_gnp.exe"},     // U+202E RIGHT-TO-LEFT OVERRIDE
      {"a\xe2\x81\xa6" "b\xe2\x81\xa9.txt", "a_b_.txt"},     // U+2066 LRI, U+2069 PDI
      {"zero\xe2\x80\x8bwidth", "zero_width"},               // U+200B ZERO WIDTH SPACE
      {"\xef\xbb\xbf" "bom.txt", "_bom.txt"},                // U+FEFF
      {"para\xe2\x80\xa9.txt", "para_.txt"},                 // U+2029
      {"family \xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9.png", "family \xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9.png"},
      {"bad\xff\xfe.bin", "bad__.bin"},                      // no UTF-8
      {".env", "_env"},
      {"..hidden", "__hidden"},
      {".", "download"},
      {"..", "download"},
      {"...", "download"},
      {"", "download"},
      {"   ", "download"},
      {"a/b", "a_b"},
      {"a\\b.txt", "a_b.txt"},
      {"  report .pdf  ", "report .pdf"},
      {"%2e%2e", "%2e%2e"},
  };
  for (const auto& [name, expected] : cases) {
    EXPECT_EQ(shell::safe_file_name(name), expected) << name;
  }
}

// 300 a's plus ".pdf" keep 251 a's, so that 251 + 4 = 255. With é (two bytes): 127 × 2 + 4 = 258
// is too long and 126 × 2 + 4 = 256 still is, so 125 remain. With a three-byte character: 1 + 3 ×
// 85 = 256 is too long, so 84 remain, 253 bytes. A 301-byte extension cannot be kept, so the whole
// name is cut to 255.
TEST(DownloadNames, ALongNameIsCutOnACharacterBoundaryKeepingItsExtension) {
  struct Case {
    std::string name;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {repeat("a", 255), repeat("a", 255)},
      {repeat("a", 243) + ".pdf", repeat("a", 243) + ".pdf"},  // fits as it is
      {repeat("a", 300) + ".pdf", repeat("a", 251) + ".pdf"},
      {repeat("a", 300), repeat("a", 255)},
      // Two-byte characters: 127 of them (254 bytes) and the ".txt" make 258 bytes; 125 fit with it.
      {repeat("\xc3\xa9", 127) + ".txt", repeat("\xc3\xa9", 125) + ".txt"},
      // A three-byte character would be cut at byte 255: it goes whole.
      {"a" + repeat("\xe6\x97\xa5", 100), "a" + repeat("\xe6\x97\xa5", 84)},
      // An "extension" too long to be one is cut with the rest.
      {"x." + repeat("b", 300), "x." + repeat("b", 253)},
  };
  for (const auto& c : cases) {
    const std::string safe = shell::safe_file_name(c.name);
    // Only the size is streamed on failure, since the names are hundreds of bytes long.
    EXPECT_EQ(safe, c.expected) << c.name.size();
    EXPECT_LE(safe.size(), shell::kMaxFileNameBytes);
    EXPECT_TRUE(valid_utf8(safe));
  }
}

// Only the piece after the last slash or backslash is kept, and it then goes through
// safe_file_name: "../../.bashrc" leaves ".bashrc" and so "_bashrc", and "dir/" leaves nothing and
// so download.
TEST(DownloadNames, TheWebViewsSuggestionKeepsOnlyItsLastPiece) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"bundle.zip", "bundle.zip"},
      {"../../.bashrc", "_bashrc"},
      {"/etc/passwd", "passwd"},
      {"C:\\Users\\x\\evil.exe", "evil.exe"},
      {"dir/", "download"},
      {"..", "download"},
      {"", "download"},
      {std::string("a\nb\x01.txt"), "a_b_.txt"},
  };
  for (const auto& [suggested, expected] : cases) {
    EXPECT_EQ(shell::safe_download_name(suggested), expected) << suggested;
  }
}

TEST(DownloadNames, AWriterThatAddsASuffixOfItsOwnGetsShorterNames) {
  // The web view writes NAME.wkdownload until the file is whole.
  const std::size_t limit = 255 - 11;
  EXPECT_EQ(shell::safe_download_name(std::string(300, 'w') + ".zip", limit), std::string(240, 'w') + ".zip");
  // " (1)" costs four bytes, so 236 + 4 + 4 = 244 reaches the lowered limit exactly.
  EXPECT_EQ(shell::numbered_name(std::string(240, 'w') + ".zip", 1, limit), std::string(236, 'w') + " (1).zip");
}

TEST(DownloadNames, NumberedNamesCountBeforeTheLastExtensionAndStayWithinTheLimit) {
  EXPECT_EQ(shell::numbered_name("report.pdf", 0), "report.pdf");
  EXPECT_EQ(shell::numbered_name("report.pdf", 1), "report (1).pdf");
  // Only the last extension counts: the number goes before ".gz", not before ".tar".
  EXPECT_EQ(shell::numbered_name("archive.tar.gz", 2), "archive.tar (2).gz");
  EXPECT_EQ(shell::numbered_name("README", 1), "README (1)");
  // "_env" has no dot left, so it has no extension and the number goes at the end.
  EXPECT_EQ(shell::numbered_name("_env", 1), "_env (1)");
  // At the limit already: the base gives way to the number, on a character boundary.
  EXPECT_EQ(shell::numbered_name(repeat("a", 251) + ".pdf", 1), repeat("a", 247) + " (1).pdf");
  const std::string wide = shell::numbered_name(repeat("\xc3\xa9", 125) + ".txt", 12);
  // 125 × 2 + 4 = 254 bytes, and " (12)" adds 5 bytes, making 259; dropping two é (4 bytes) gives
  // 246 + 5 + 4 = 255.
  EXPECT_EQ(wide, repeat("\xc3\xa9", 123) + " (12).txt");
  EXPECT_LE(wide.size(), shell::kMaxFileNameBytes);
  EXPECT_EQ(shell::numbered_name(repeat("b", 255), 3), repeat("b", 251) + " (3)");
}

TEST(DownloadNames, CountUpwardsBeforeTheLastExtensionUntilANameIsFree) {
  // The check receives the whole joined path, so entries are full paths. "app.tar.gz" and its
  // "(1)" form are taken, so the answer is "(2)".
  std::set<std::string> taken = {"/d/app.tar.gz", "/d/app.tar (1).gz", "/d/notes", "/d/notes (1)", "/d/notes (2)"};
  auto exists = [&](const std::filesystem::path& p) { return taken.count(p.string()) > 0; };
  EXPECT_EQ(shell::free_download_path("/d", "free.txt", exists), "/d/free.txt");
  EXPECT_EQ(shell::free_download_path("/d", "app.tar.gz", exists), "/d/app.tar (2).gz");
  EXPECT_EQ(shell::free_download_path("/d", "notes", exists), "/d/notes (3)");
}

// The lead byte sets the character's length: 0xxxxxxx is one byte, 110xxxxx two, 1110xxxx three
// and 11110xxx four. Anything else, including a lone continuation byte, fails, as does a character
// running past the end. Only these bit patterns are checked.
bool valid_utf8(const std::string& s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

}  // namespace
