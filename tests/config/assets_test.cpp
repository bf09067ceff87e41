// The embedded asset table: look-up, round trips, script hashes and damaged
// stored bytes, on a fixture table made by the build's own generator from
// tests/config/data/, and on the program's real table.
#include <brotli/decode.h>
#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "config/app_context.hpp"
#include "config/asset_table.hpp"

namespace config {
// Declared here; it is the fixture table the build generates from tests/config/data/.
const AssetTable& fixture_asset_table();
}

namespace {

namespace fs = std::filesystem;
using shell::Bytes;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return std::move(s).str();
}

Bytes as_bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Every file below `root` by its asset key.
std::map<std::string, std::string> files_below(const fs::path& root) {
  // Keys are '/' plus the forward-slash relative path, so sub/index.html becomes /sub/index.html,
  // the same form the table uses.
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) files["/" + fs::relative(e.path(), root).generic_string()] = read_file(e.path());
  return files;
}

// Builds a page-policy hash source. The 32-byte SHA-256 digest becomes 44 Base64 characters,
// giving 8 + 44 + 1 = 53 characters in all.
std::string sha256_source(std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(data.data(), data.size(), digest, &n, EVP_sha256(), nullptr);
  std::string b64(64, '\0');
  // EVP_EncodeBlock returns the count without its trailing NUL, so the resize drops that NUL and
  // the unused room in the 64-byte buffer.
  b64.resize(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()), digest, n));
  return "'sha256-" + b64 + "'";
}

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

std::string brotli(std::string_view data) {
  // n goes in as the buffer's capacity, which is sized for the worst case, and comes back as the
  // compressed stream's length.
  std::string out(BrotliEncoderMaxCompressedSize(data.size()) + 16, '\0');
  std::size_t n = out.size();
  BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                        reinterpret_cast<const std::uint8_t*>(data.data()), &n,
                        reinterpret_cast<std::uint8_t*>(out.data()));
  out.resize(n);
  return out;
}

const fs::path kFixture = PELLMORAN_TEST_DATA;

class FixtureTable : public ::testing::Test {
 protected:
  // Each test gets its own provider over the one static fixture table.
  std::shared_ptr<const shell::AssetProvider> assets = config::make_asset_provider(config::fixture_asset_table());
};

TEST_F(FixtureTable, LooksUpExactKeysOnly) {
  struct Case {
    std::string key;
    bool found;
  };
  // Keys match byte for byte, so there is no case folding and no percent decoding. The 12-byte key
  // with a trailing NUL is a different key.
  const Case cases[] = {
      {"/index.html", true},
      {"/sub/index.html", true},
      {"/Upper.txt", true},
      {"/with space.txt", true},
      {"/caf\xc3\xa9.txt", true},
      {"/_app/immutable/chunks/Ab-9_xYz.js", true},
      {"/empty.txt", true},
      {"index.html", false},           // no leading slash
      {"/INDEX.HTML", false},          // other letter case
      {"/Index.html", false},
      {"/upper.txt", false},
      {"/_app/immutable/chunks/ab-9_xyz.js", false},
      {"//index.html", false},         // no normalisation of slashes
      {"/sub\\index.html", false},
      {"/sub/", false},
      {"/sub", false},
      {"/", false},
      {"", false},
      {"/index.htm", false},
      {"/index.html/", false},
      {"/index.html ", false},
      {std::string("/index.html\0", 12), false},
      {"/with%20space.txt", false},
      {"/not-there.js", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(assets->get(c.key).has_value(), c.found) << "key \"" << c.key << "\"";
    // find_asset on the raw table must agree with the provider's get for every key.
    EXPECT_EQ(config::find_asset(config::fixture_asset_table(), c.key) != nullptr, c.found) << c.key;
  }
}

TEST_F(FixtureTable, EveryFileRoundTripsToItsOriginalBytes) {
  const auto files = files_below(kFixture);
  // A floor on the file count keeps an empty or wrong folder from passing trivially.
  ASSERT_GE(files.size(), 10u);
  for (const auto& [key, contents] : files) {
    const auto got = assets->get(key);
    ASSERT_TRUE(got.has_value()) << key;
    EXPECT_EQ(*got, as_bytes(contents)) << key;
  }
}

TEST_F(FixtureTable, IteratesEveryEntryOnceInKeyOrderAsCompleteBrotliStreams) {
  const auto files = files_below(kFixture);
  std::vector<std::string> keys;
  assets->iterate([&](std::string_view key, std::string_view stored) {
    keys.emplace_back(key);
    const auto it = files.find(std::string(key));
    ASSERT_NE(it, files.end()) << key;
    // The stored form is what a standard decoder turns back into the file.
    std::string plain(it->second.size() + 1, '\0');
    std::size_t n = plain.size();
    ASSERT_EQ(BrotliDecoderDecompress(stored.size(), reinterpret_cast<const std::uint8_t*>(stored.data()), &n,
                                      reinterpret_cast<std::uint8_t*>(plain.data())),
              BROTLI_DECODER_RESULT_SUCCESS)
        << key;
    plain.resize(n);
    EXPECT_EQ(plain, it->second) << key;
  });
  // The count, the sort order and the set size together show that each file was visited exactly
  // once, in ascending key order.
  EXPECT_EQ(keys.size(), files.size());
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()).size(), keys.size());
}

TEST_F(FixtureTable, HasOneScriptHashPerScriptAsset) {
  std::multiset<std::string> expected;
  for (const auto& [key, contents] : files_below(kFixture))
    if (ends_with(key, ".js")) expected.insert(sha256_source(contents));
  // The fixture folder holds four .js files, and a page-less key must yield exactly their hashes.
  ASSERT_EQ(expected.size(), 4u);

  // /empty.txt is not a page, so only the global list is returned.
  const auto hashes = assets->script_hashes("/empty.txt");  // no page: the global hashes alone
  EXPECT_EQ(std::multiset<std::string>(hashes.begin(), hashes.end()), expected);
  for (const auto& h : hashes) {
    EXPECT_EQ(h.size(), 53u) << h;
    EXPECT_TRUE(h.starts_with("'sha256-") && h.ends_with("='")) << h;
  }
  // Worked out apart from this code: openssl dgst -sha256 -binary _app/env.js | base64
  EXPECT_EQ(std::count(hashes.begin(), hashes.end(), "'sha256-UbyqHRJvQTjd9TmoMX4NSEwdT7Vm5huJAP06AkBVKaI='"), 1);
}

// A page's policy names its inline scripts by hash: each <script> element
// without a src, once, in page order; nothing inside a comment.
TEST_F(FixtureTable, PagesKnowTheirInlineScriptsByHash) {
  // Only the text between the tags is hashed, for example start().
  EXPECT_EQ(assets->inline_script_hashes("/index.html"), std::vector<std::string>{sha256_source("start()")});
  EXPECT_EQ(assets->inline_script_hashes("/scripts.html"),
            (std::vector<std::string>{sha256_source("import(\"/a.js\")"),
                                      sha256_source("\n  const element = document.currentScript;\n"),
                                      sha256_source("{\"x\":1}")}));
  // Non-page assets, absent keys, the empty key and keys without a leading slash all give an empty
  // list.
  for (const char* key : {"/_app/env.js", "/not-there.html", "", "index.html"})
    EXPECT_TRUE(assets->inline_script_hashes(key).empty()) << key;

  // The script hashes of a page: its own first, then every global one.
  const auto global = assets->script_hashes("/not-there.html");
  // The expected list is the page's own hashes followed by the global ones, in that order.
  auto expected = assets->inline_script_hashes("/index.html");
  expected.insert(expected.end(), global.begin(), global.end());
  EXPECT_EQ(assets->script_hashes("/index.html"), expected);
  EXPECT_EQ(global.size(), 4u);
}

// A one-entry table: every key hashes to its only slot, so the stored bytes
// under test are reached whatever the hash.
TEST(AssetTable, DamagedStoredBytesGiveNothing) {
  const std::string text = "<p>hello</p>\n";
  const std::string good = brotli(text);
  struct Case {
    const char* what;
    std::string stored;
    bool valid;
  };
  // Only the first case is valid: the stored bytes must be exactly one complete stream. A
  // truncated stream, trailing bytes or a second stream each give nothing.
  const Case cases[] = {
      {"a complete stream", good, true},
      {"no bytes", "", false},
      {"not Brotli", "plain text, not compressed", false},
      {"cut short", good.substr(0, good.size() - 1), false},
      {"bytes after the stream", good + "x", false},
      {"two streams", good + good, false},
  };
  for (const auto& c : cases) {
    // Each case builds a one-entry table around its stored bytes.
    const config::AssetEntry entry{"/page.html", c.stored};
    const std::uint32_t slots[] = {0};
    const std::uint32_t displacements[] = {0};
    const config::AssetTable table{{&entry, 1}, slots, displacements, 0, {}, {}};
    const auto got = config::make_asset_provider(table)->get("/page.html");
    EXPECT_EQ(got.has_value(), c.valid) << c.what;
    // Also checking got keeps the test from dereferencing an empty result after a failed
    // expectation.
    if (c.valid && got) {
      EXPECT_EQ(*got, as_bytes(text));
    }
  }
}

TEST(AssetTable, EmptyTableHasNothing) {
  // kNoAssetEntry in the only slot leaves it empty, so every lookup misses whatever the key hashes
  // to.
  const std::uint32_t slots[] = {config::kNoAssetEntry};
  const std::uint32_t displacements[] = {0};
  const config::AssetTable table{{}, slots, displacements, 0, {}, {}};
  const auto assets = config::make_asset_provider(table);
  EXPECT_FALSE(assets->get("/index.html"));
  EXPECT_FALSE(assets->get(""));
  int entries = 0;
  assets->iterate([&](std::string_view, std::string_view) { ++entries; });
  EXPECT_EQ(entries, 0);
  // With no scripts stored, even a page key yields no hashes.
  EXPECT_TRUE(assets->script_hashes("/index.html").empty());
}

// The program's own table, made from the built web interface (or the placeholder
// page while it has not been built).
TEST(EmbeddedAssets, ServeTheFolderTheyWereBuiltFrom) {
  // The folder the build made the real table from.
  const fs::path dir = PELLMORAN_EMBEDDED_WEB_DIR;
  const auto files = files_below(dir);
  const auto assets = config::embedded_assets();

  const auto index = assets->get("/index.html");
  ASSERT_TRUE(index.has_value());
  EXPECT_EQ(*index, as_bytes(read_file(dir / "index.html")));
  // The page's text is kept to find its inline scripts below.
  const std::string page(index->begin(), index->end());
  EXPECT_NE(page.find("<title>Pellmoran for AWS</title>"), std::string::npos);
  EXPECT_FALSE(assets->get("index.html"));
  EXPECT_FALSE(assets->get("/INDEX.HTML"));

  std::size_t entries = 0;
  // Each stored entry must be a file in the folder and decode to that file's bytes. Together with
  // the count check, this matches table and folder one to one.
  assets->iterate([&](std::string_view key, std::string_view) {
    ++entries;
    const auto it = files.find(std::string(key));
    ASSERT_NE(it, files.end()) << key;
    const auto got = assets->get(key);
    ASSERT_TRUE(got.has_value()) << key;
    EXPECT_EQ(*got, as_bytes(it->second)) << key;
  });
  EXPECT_EQ(entries, files.size());

  const auto scripts = std::count_if(files.begin(), files.end(), [](const auto& f) { return ends_with(f.first, ".js"); });
  const auto own = assets->inline_script_hashes("/index.html");
  // One hash per .js file plus the page's own inline hashes, so 5 files and 1 inline script give
  // 6.
  EXPECT_EQ(assets->script_hashes("/index.html").size(), static_cast<std::size_t>(scripts) + own.size());

  // Whatever the build puts inline into the page is named by its hash, so the
  // page's policy lets exactly that run.
  std::vector<std::string> inline_texts;
  // Scans each '<script' opening. The text up to '>' decides whether the tag has a src, and the
  // body runs to the next '</script>'. Searching from at + 1 moves past the current match.
  for (std::size_t at = page.find("<script"); at != std::string::npos; at = page.find("<script", at + 1)) {
    const std::size_t open_end = page.find('>', at);
    const std::string tag = page.substr(at, open_end - at);
    const std::size_t close = page.find("</script>", open_end);
    if (tag.find(" src=") == std::string::npos) inline_texts.push_back(page.substr(open_end + 1, close - open_end - 1));
  }
  std::vector<std::string> expected;
  // Repeated inline texts are kept once, at their first position, as the page's own list names
  // each script once.
  for (const auto& t : inline_texts)
    if (std::find(expected.begin(), expected.end(), sha256_source(t)) == expected.end()) expected.push_back(sha256_source(t));
  EXPECT_EQ(own, expected);
}

}  // namespace
