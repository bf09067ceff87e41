// The application context and the icon files it names.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "config/app_context.hpp"
#include "config/asset_table.hpp"

namespace {

namespace fs = std::filesystem;

// Climbs three folders from the fixture folder (tests/config/data) to the folder that holds
// config/ and web/.
const fs::path kRoot = fs::path(PELLMORAN_TEST_DATA).parent_path().parent_path().parent_path();
const fs::path kConfigDir = kRoot / "config";

// Binary mode keeps the bytes unchanged; the size assertions that follow are what catch a file
// that could not be read.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return std::move(s).str();
}

// Big-endian 32-bit read, as PNG and icns store integers. Each byte passes through uint8_t first
// so that bytes of 0x80 and above do not sign-extend.
std::uint32_t be32(const std::string& b, std::size_t at) {
  return (std::uint32_t(std::uint8_t(b[at])) << 24) | (std::uint32_t(std::uint8_t(b[at + 1])) << 16) |
         (std::uint32_t(std::uint8_t(b[at + 2])) << 8) | std::uint32_t(std::uint8_t(b[at + 3]));
}
// Little-endian 16-bit read, the byte order of the ICO header.
std::uint32_t le16(const std::string& b, std::size_t at) {
  return std::uint32_t(std::uint8_t(b[at])) | (std::uint32_t(std::uint8_t(b[at + 1])) << 8);
}
// Joins two little-endian halves: bytes 00 01 00 00 give 256 + (0 << 16) = 256.
std::uint32_t le32(const std::string& b, std::size_t at) { return le16(b, at) | (le16(b, at + 2) << 16); }

struct PngHeader {
  std::uint32_t width = 0, height = 0;
  // -1 marks a file that failed the header check, so it can never equal the expected colour type
  // 6.
  int colour_type = -1;
};
PngHeader png_header(const std::string& b) {
  // Needs 33 bytes: the 8-byte signature, the 4-byte chunk length, the IHDR tag, 13 bytes of IHDR
  // data and a 4-byte CRC. Width is at 16, height at 20 and colour type at 25.
  if (b.size() < 33 || b.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 || b.compare(12, 4, "IHDR") != 0) return {};
  return {be32(b, 16), be32(b, 20), std::uint8_t(b[25])};
}

// Every test builds a fresh context from the program's own embedded table.
shell::Context make_context() { return config::build_app_context(config::embedded_assets()); }

TEST(AppContext, HoldsTheProgramsConfiguration) {
  const shell::Context ctx = make_context();
  const shell::AppConfig& c = ctx.config;
  EXPECT_EQ(c.product_name, "Pellmoran AWS");
  EXPECT_EQ(c.version, "0.8.1");
  // Only the identifier's shape is checked: two or more dot-separated lowercase labels.
  EXPECT_TRUE(std::regex_match(c.identifier, std::regex(R"([a-z][a-z0-9-]*(\.[a-z][a-z0-9-]*)+)"))) << c.identifier;
  ASSERT_EQ(c.windows.size(), 1u);
  EXPECT_EQ(c.windows[0].label, "main");
  EXPECT_EQ(c.windows[0].url, "index.html");
  EXPECT_EQ(c.windows[0].title, "Pellmoran for AWS");
  EXPECT_EQ(c.windows[0].width, 1366);
  EXPECT_EQ(c.windows[0].height, 768);
  EXPECT_TRUE(c.windows[0].resizable);
  EXPECT_EQ(c.dev_url, "http://localhost:1420/");
  EXPECT_EQ(c.frontend_dist, "../build");
  EXPECT_EQ(c.bundle_icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                                       "icons/icon.icns", "icons/icon.ico"}));
  EXPECT_FALSE(c.with_global_api);
}

// The page's policy, directive by directive: nothing of its own origin's
// scripts is loosened, and what reaches beyond it is named.
TEST(AppContext, PagePolicyAllowsTheProgramsOwnContentAndNamesTheRest) {
  // Each ';'-separated piece loses its leading spaces; its first word becomes the directive name
  // and the rest its value, or an empty string when there is no value.
  const std::string policy = make_context().config.content_security_policy;
  std::map<std::string, std::string> directives;
  std::stringstream in(policy);
  for (std::string piece; std::getline(in, piece, ';');) {
    piece.erase(0, piece.find_first_not_of(' '));
    const auto blank = piece.find(' ');
    directives[piece.substr(0, blank)] = blank == std::string::npos ? "" : piece.substr(blank + 1);
  }
  EXPECT_EQ(directives, (std::map<std::string, std::string>{
                            {"default-src", "'self'"},
                            {"script-src", "'self'"},
                            {"style-src", "'self' 'unsafe-inline'"},
                            {"img-src", "'self' data: blob:"},
                            {"font-src", "'self'"},
                            {"connect-src", "'self'"},
                            {"worker-src", "'self'"},
                            {"frame-src", "https://*.amazonaws.com"},
                            {"object-src", "'none'"},
                            {"base-uri", "'self'"},
                            {"form-action", "'self'"},
                            {"frame-ancestors", "'none'"},
                        }))
      << policy;
}

TEST(AppContext, HoldsThePackageInformation) {
  const shell::PackageInfo p = make_context().package;
  EXPECT_EQ(p.name, "Pellmoran AWS");
  EXPECT_EQ(p.version.major, 0u);
  EXPECT_EQ(p.version.minor, 8u);
  EXPECT_EQ(p.version.patch, 1u);
  EXPECT_NE(p.authors.find('@'), std::string::npos) << p.authors;
  EXPECT_EQ(p.description, "High-performance local AWS management dashboard");
  EXPECT_EQ(p.package_name, "pellmoran-aws");
}

TEST(AppContext, CarriesTheAssetsItWasGivenAndTheirIndexPage) {
  const auto assets = config::embedded_assets();
  // The context must hold the very provider it was given. The first window's url prefixed with '/'
  // is the asset key, so index.html is looked up as /index.html.
  const shell::Context ctx = config::context_thread_main(assets);
  EXPECT_EQ(ctx.assets, assets);
  EXPECT_TRUE(ctx.assets->get("/" + ctx.config.windows.at(0).url).has_value());
}

TEST(AppContext, DefaultIconIsTheEmblemAt32Pixels) {
  const shell::Icon icon = make_context().default_icon;
  ASSERT_EQ(icon.width, 32u);
  ASSERT_EQ(icon.height, 32u);
  // 32 × 32 pixels × 4 bytes of RGBA = 4096.
  ASSERT_EQ(icon.size, 4096u);
  ASSERT_NE(icon.rgba, nullptr);
  const std::string committed = read_file(kConfigDir / "icons/32x32.rgba");
  ASSERT_EQ(committed.size(), 4096u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(icon.rgba), icon.size), committed);
  // Alpha is the fourth byte of the pixel at column x, row y; for (16, 16) that is byte (16 × 32 +
  // 16) × 4 + 3 = 2115.
  auto alpha = [&](int x, int y) { return icon.rgba[(y * 32 + x) * 4 + 3]; };
  EXPECT_EQ(alpha(0, 0), 0) << "the rounded square leaves the corners clear";
  EXPECT_EQ(alpha(31, 31), 0);
  EXPECT_EQ(alpha(16, 16), 255);
}

TEST(AppContext, PackagingIconFilesAreTheEmblemAtTheirSizes) {
  struct Case {
    const char* file;
    std::uint32_t size;
  };
  // The @2x file is twice 128, so 256 pixels a side.
  for (const Case& c : {Case{"config/icons/32x32.png", 32}, Case{"config/icons/128x128.png", 128},
                        Case{"config/icons/128x128@2x.png", 256}, Case{"web/static/favicon.png", 128},
                        Case{"web/static/logo.png", 128}}) {
    const PngHeader h = png_header(read_file(kRoot / c.file));
    EXPECT_EQ(h.width, c.size) << c.file;
    EXPECT_EQ(h.height, c.size) << c.file;
    EXPECT_EQ(h.colour_type, 6) << c.file << " is not RGBA";
  }
  for (const std::string& name : make_context().config.bundle_icons)
    EXPECT_TRUE(fs::is_regular_file(kConfigDir / name)) << name;

  // The Windows icon group: 32, 16, 24, 48, 64 and 256 pixels in this order, all
  // 32 bits deep, the largest as PNG.
  const std::string ico = read_file(kConfigDir / "icons/icon.ico");
  // A 6-byte header followed by one 16-byte directory entry for each of the six images.
  ASSERT_GE(ico.size(), 6u + 6 * 16);
  // The header words are reserved 0, type 1 (icon) and an image count of 6.
  EXPECT_EQ(le16(ico, 0), 0u);
  EXPECT_EQ(le16(ico, 2), 1u);
  ASSERT_EQ(le16(ico, 4), 6u);
  const std::uint32_t sizes[] = {32, 16, 24, 48, 64, 256};
  for (int i = 0; i < 6; ++i) {
    const std::size_t e = 6 + 16 * i;
    // A width byte of 0 stands for 256, which is how the largest image records its size.
    const std::uint32_t w = std::uint8_t(ico[e]) ? std::uint8_t(ico[e]) : 256;
    EXPECT_EQ(w, sizes[i]) << "image " << i;
    // The bit count sits at byte 6 of each directory entry.
    EXPECT_EQ(le16(ico, e + 6), 32u) << "image " << i;
    const std::uint32_t offset = le32(ico, e + 12);
    ASSERT_LT(offset, ico.size());
    // Only the 256-pixel image may start with the PNG signature; every other image must not.
    EXPECT_EQ(ico.compare(offset, 4, "\x89PNG") == 0, sizes[i] == 256) << "image " << i;
  }

  const std::string icns = read_file(kConfigDir / "icons/icon.icns");
  ASSERT_GE(icns.size(), 8u);
  EXPECT_EQ(icns.substr(0, 4), "icns");
  // An icns header is the tag followed by the file's big-endian total length, so that length must
  // equal the file's size.
  EXPECT_EQ(be32(icns, 4), icns.size());
}

}  // namespace
