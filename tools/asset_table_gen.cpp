// Build-time tool: turns a folder of built web files into a C++ source holding
// the embedded asset table (see config/asset_table.hpp).
//
//   pellmoran_asset_table --input DIR --output FILE.cpp --function NAME [--quality 0..11]
//
// Every regular file below DIR becomes one entry: the key is "/" + its path below
// DIR with forward slashes, the stored bytes a Brotli stream of its contents.
// Entries are in byte order of their keys. Every ".js" file also gets its script
// hash, "'sha256-" + Base64(SHA-256 of its bytes) + "'", and every ".html" file
// the hashes of its inline scripts (its <script> elements without a src), which
// its Content-Security-Policy names: whatever the build puts inline is allowed
// by exactly its text. The look-up is a perfect hash computed here
// (config/asset_hash.hpp).
#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "config/asset_hash.hpp"

namespace fs = std::filesystem;

namespace {

struct Asset {
  std::string key;
  std::string contents;
  std::string stored;
  std::vector<std::string> inline_script_hashes;  // of an HTML page
};

struct PerfectHash {
  std::uint64_t seed = 0;
  std::vector<std::uint32_t> slots;
  std::vector<std::uint32_t> displacements;
};

[[noreturn]] void fail(const std::string& text) {
  std::cerr << "pellmoran_asset_table: " << text << "\n";
  std::exit(1);
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail("cannot read " + path.string());
  std::ostringstream data;
  data << in.rdbuf();
  if (in.bad()) fail("cannot read " + path.string());
  return std::move(data).str();
}

std::vector<Asset> collect(const fs::path& root) {
  std::error_code ec;
  if (!fs::is_directory(root, ec)) fail(root.string() + " is not a folder");
  std::vector<Asset> assets;
  fs::recursive_directory_iterator it(root, fs::directory_options::follow_directory_symlink, ec);
  if (ec) fail("cannot list " + root.string() + ": " + ec.message());
  for (const auto& entry : it) {
    if (!entry.is_regular_file()) continue;
    Asset a;
    a.key = "/" + fs::relative(entry.path(), root).generic_string();
    a.contents = read_file(entry.path());
    assets.push_back(std::move(a));
  }
  std::sort(assets.begin(), assets.end(), [](const Asset& x, const Asset& y) { return x.key < y.key; });
  return assets;
}

std::string brotli(const std::string& data, int quality) {
  std::string out(BrotliEncoderMaxCompressedSize(data.size()), '\0');
  if (out.empty()) out.resize(16);  // the bound is 0 only for sizes too large to matter here
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                             reinterpret_cast<const std::uint8_t*>(data.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data())))
    fail("Brotli compression failed");
  out.resize(size);
  return out;
}

// Compresses every asset, spread over the machine's processors.
void compress_all(std::vector<Asset>& assets, int quality) {
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i = next++; i < assets.size(); i = next++) assets[i].stored = brotli(assets[i].contents, quality);
  };
  const unsigned n = std::max(1u, std::min<unsigned>(std::thread::hardware_concurrency(), assets.size()));
  std::vector<std::thread> threads;
  for (unsigned t = 1; t < n; ++t) threads.emplace_back(work);
  work();
  for (auto& t : threads) t.join();
}

std::string script_hash(const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr)) fail("SHA-256 failed");
  std::string b64(4 * ((length + 2) / 3) + 1, '\0');
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()), digest, static_cast<int>(length));
  b64.resize(static_cast<std::size_t>(written));
  return "'sha256-" + b64 + "'";
}

bool is_script(std::string_view key) { return key.size() >= 3 && key.substr(key.size() - 3) == ".js"; }

bool is_page(std::string_view key) { return key.size() >= 5 && key.substr(key.size() - 5) == ".html"; }

bool starts_with_nocase(std::string_view text, std::size_t at, std::string_view word) {
  if (text.size() - at < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[at + i])) != word[i]) return false;
  return true;
}

// The texts of a page's inline scripts, as the HTML parser hands them to the
// policy check: the characters between <script ...> and </script>, line breaks
// normalised to LF as the parser does. Scripts with a src attribute and
// anything inside comments are left out. The build's own output is read, not
// arbitrary HTML: attribute values are quoted or plain words.
std::vector<std::string> inline_scripts(std::string_view page) {
  std::vector<std::string> scripts;
  std::size_t at = 0;
  while (at < page.size()) {
    if (page.compare(at, 4, "<!--") == 0) {
      const std::size_t end = page.find("-->", at + 4);
      if (end == std::string_view::npos) break;
      at = end + 3;
      continue;
    }
    const bool opens = starts_with_nocase(page, at, "<script") && at + 7 < page.size() &&
                       (std::isspace(static_cast<unsigned char>(page[at + 7])) || page[at + 7] == '>' || page[at + 7] == '/');
    if (!opens) {
      ++at;
      continue;
    }
    // The start tag, minding quoted attribute values.
    std::size_t i = at + 7;
    char quote = 0;
    bool has_src = false;
    for (; i < page.size(); ++i) {
      const char c = page[i];
      if (quote) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '>') {
        break;
      } else if (std::isspace(static_cast<unsigned char>(c)) && starts_with_nocase(page, i + 1, "src") &&
                 i + 4 < page.size() &&
                 (page[i + 4] == '=' || page[i + 4] == '>' || std::isspace(static_cast<unsigned char>(page[i + 4])))) {
        has_src = true;
      }
    }
    if (i >= page.size()) break;
    const std::size_t body = i + 1;
    std::size_t end = body;
    while (end < page.size() && !starts_with_nocase(page, end, "</script")) ++end;
    if (!has_src) {
      std::string text;
      for (std::size_t k = body; k < end; ++k) {
        if (page[k] == '\r') {
          text.push_back('\n');
          if (k + 1 < end && page[k + 1] == '\n') ++k;
        } else {
          text.push_back(page[k]);
        }
      }
      scripts.push_back(std::move(text));
    }
    at = end;
  }
  return scripts;
}

std::size_t bucket_count_for(std::size_t n) { return std::max<std::size_t>(1, (n + 3) / 4); }

std::size_t slot_count_for(std::size_t n) {
  std::size_t m = 1;
  while (m < n + n / 4) m <<= 1;
  return m;
}

// Hash and displace: buckets are placed largest first; each gets the first
// displacement that moves all its keys into free, distinct slots. A seed for
// which some bucket cannot be placed is dropped for the next one.
PerfectHash build_perfect_hash(const std::vector<Asset>& assets) {
  const std::size_t n = assets.size();
  const std::size_t buckets = bucket_count_for(n);
  const std::size_t m = slot_count_for(n);
  for (std::uint64_t seed = 0; seed < 100000; ++seed) {
    std::vector<std::uint64_t> hashes(n);
    std::vector<std::vector<std::uint32_t>> members(buckets);
    for (std::size_t i = 0; i < n; ++i) {
      hashes[i] = config::asset_key_hash(assets[i].key, seed);
      members[config::asset_bucket_of(hashes[i], buckets)].push_back(static_cast<std::uint32_t>(i));
    }
    std::vector<std::uint32_t> order(buckets);
    for (std::size_t b = 0; b < buckets; ++b) order[b] = static_cast<std::uint32_t>(b);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::uint32_t x, std::uint32_t y) { return members[x].size() > members[y].size(); });

    PerfectHash ph{seed, std::vector<std::uint32_t>(m, config::kNoAssetEntry), std::vector<std::uint32_t>(buckets, 0)};
    bool placed_all = true;
    for (std::uint32_t b : order) {
      if (members[b].empty()) break;
      bool placed = false;
      for (std::uint32_t d = 0; d < m && !placed; ++d) {
        std::vector<std::size_t> taken;
        bool fits = true;
        for (std::uint32_t i : members[b]) {
          const std::size_t s = config::asset_slot_of(hashes[i], d, m);
          if (ph.slots[s] != config::kNoAssetEntry || std::find(taken.begin(), taken.end(), s) != taken.end()) {
            fits = false;
            break;
          }
          taken.push_back(s);
        }
        if (!fits) continue;
        for (std::size_t k = 0; k < taken.size(); ++k) ph.slots[taken[k]] = members[b][k];
        ph.displacements[b] = d;
        placed = true;
      }
      if (!placed) {
        placed_all = false;
        break;
      }
    }
    if (placed_all) return ph;
  }
  fail("no perfect hash found");
}

// A C++ string literal of arbitrary bytes: printable ASCII as is, everything
// else as three-digit octal escapes (which never run into a following digit).
void write_literal(std::ostream& out, std::string_view bytes) {
  out << '"';
  std::size_t column = 0;
  for (unsigned char c : bytes) {
    if (column >= 100) {
      out << "\"\n    \"";
      column = 0;
    }
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '?') {
      out << static_cast<char>(c);
      column += 1;
    } else {
      const char esc[5] = {'\\', static_cast<char>('0' + (c >> 6)), static_cast<char>('0' + ((c >> 3) & 7)),
                           static_cast<char>('0' + (c & 7)), 0};
      out << esc;
      column += 4;
    }
  }
  out << '"';
}

template <class T>
void write_numbers(std::ostream& out, const std::vector<T>& values) {
  for (std::size_t i = 0; i < values.size(); ++i) out << (i % 12 == 0 ? "\n    " : " ") << values[i] << "u,";
}

void write_source(std::ostream& out, const std::vector<Asset>& assets, const PerfectHash& ph,
                  const std::vector<std::string>& hashes, const std::string& function, const fs::path& input) {
  out << "// Generated at build time by pellmoran_asset_table from " << input.generic_string() << ".\n"
      << "// Do not edit.\n"
      << "#include \"config/asset_table.hpp\"\n\n"
      << "namespace {\n\n"
      << "using config::AssetEntry;\n\n";
  for (std::size_t i = 0; i < assets.size(); ++i) {
    out << "// entry " << i << ": " << assets[i].contents.size() << " bytes, " << assets[i].stored.size()
        << " stored\n";
    out << "constexpr char kStored" << i << "[] =\n    ";
    write_literal(out, assets[i].stored);
    out << ";\n";
  }
  if (!assets.empty()) {
    out << "\nconstexpr AssetEntry kEntries[] = {\n";
    for (std::size_t i = 0; i < assets.size(); ++i) {
      out << "    {std::string_view(";
      write_literal(out, assets[i].key);
      out << ", " << assets[i].key.size() << "), std::string_view(kStored" << i << ", " << assets[i].stored.size()
          << ")},\n";
    }
    out << "};\n";
  }
  out << "\nconstexpr std::uint32_t kSlots[] = {";
  write_numbers(out, ph.slots);
  out << "\n};\n\nconstexpr std::uint32_t kDisplacements[] = {";
  write_numbers(out, ph.displacements);
  out << "\n};\n";
  if (!hashes.empty()) {
    out << "\nconstexpr std::string_view kScriptHashes[] = {\n";
    for (const auto& h : hashes) out << "    \"" << h << "\",\n";
    out << "};\n";
  }
  std::vector<std::size_t> pages;
  for (std::size_t i = 0; i < assets.size(); ++i)
    if (!assets[i].inline_script_hashes.empty()) pages.push_back(i);
  for (std::size_t i : pages) {
    out << "\nconstexpr std::string_view kPageScripts" << i << "[] = {\n";
    for (const auto& h : assets[i].inline_script_hashes) out << "    \"" << h << "\",\n";
    out << "};\n";
  }
  if (!pages.empty()) {
    out << "\nconstexpr config::PageScriptHashes kPageScriptHashes[] = {\n";
    for (std::size_t i : pages) {
      out << "    {std::string_view(";
      write_literal(out, assets[i].key);
      out << ", " << assets[i].key.size() << "), kPageScripts" << i << "},\n";
    }
    out << "};\n";
  }
  out << "\n}  // namespace\n\n"
      << "namespace config {\n\n"
      << "const AssetTable& " << function << "() {\n"
      << "  static constexpr AssetTable table{\n"
      << "      " << (assets.empty() ? "{}" : "kEntries") << ",\n"
      << "      kSlots,\n"
      << "      kDisplacements,\n"
      << "      " << ph.seed << "u,\n"
      << "      " << (hashes.empty() ? "{}" : "kScriptHashes") << ",\n"
      << "      " << (pages.empty() ? "{}" : "kPageScriptHashes") << ",\n"
      << "  };\n"
      << "  return table;\n"
      << "}\n\n"
      << "}  // namespace config\n";
}

bool is_identifier(const std::string& s) {
  if (s.empty() || std::isdigit(static_cast<unsigned char>(s[0]))) return false;
  return std::all_of(s.begin(), s.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

}  // namespace

int main(int argc, char** argv) {
  fs::path input, output;
  std::string function;
  int quality = BROTLI_MAX_QUALITY;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) fail("missing value after " + arg);
    const std::string value = argv[++i];
    if (arg == "--input") input = value;
    else if (arg == "--output") output = value;
    else if (arg == "--function") function = value;
    else if (arg == "--quality") quality = std::atoi(value.c_str());
    else fail("unknown option " + arg);
  }
  if (input.empty() || output.empty() || !is_identifier(function))
    fail("usage: pellmoran_asset_table --input DIR --output FILE.cpp --function NAME [--quality 0..11]");
  if (quality < BROTLI_MIN_QUALITY || quality > BROTLI_MAX_QUALITY) fail("quality must be 0 to 11");

  std::vector<Asset> assets = collect(input);
  if (assets.size() >= config::kNoAssetEntry) fail("too many files");
  compress_all(assets, quality);
  std::vector<std::string> hashes;
  std::size_t inline_count = 0;
  for (auto& a : assets) {
    if (is_script(a.key)) hashes.push_back(script_hash(a.contents));
    if (is_page(a.key)) {
      for (const auto& text : inline_scripts(a.contents)) {
        std::string h = script_hash(text);
        if (std::find(a.inline_script_hashes.begin(), a.inline_script_hashes.end(), h) == a.inline_script_hashes.end())
          a.inline_script_hashes.push_back(std::move(h));
      }
      inline_count += a.inline_script_hashes.size();
    }
  }
  const PerfectHash ph = build_perfect_hash(assets);

  // Write beside the target and rename, so a failed run leaves no half file.
  const fs::path partial = output.string() + ".partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    if (!out) fail("cannot write " + partial.string());
    write_source(out, assets, ph, hashes, function, input);
    out.close();
    if (!out) fail("cannot write " + partial.string());
  }
  std::error_code ec;
  fs::rename(partial, output, ec);
  if (ec) fail("cannot write " + output.string() + ": " + ec.message());

  std::size_t stored = 0, plain = 0;
  for (const auto& a : assets) {
    stored += a.stored.size();
    plain += a.contents.size();
  }
  std::cout << "embedded " << assets.size() << " files from " << input.generic_string() << ": " << plain
            << " bytes, " << stored << " stored, " << hashes.size() << " script hashes, " << inline_count
            << " inline-script hashes\n";
  return 0;
}
