#pragma once
// The embedded asset table: what the table generator writes, and the asset
// provider over it. The generated source defines one function returning its table;
// the program's table is `embedded_asset_table()`.
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "config/asset_hash.hpp"
#include "shell/assets.hpp"

namespace config {

struct AssetEntry {
  std::string_view key;     // "/" + path below the web folder, forward slashes, case as built
  std::string_view stored;  // a complete Brotli stream of the file
};

// The inline-script hashes of one HTML page.
struct PageScriptHashes {
  std::string_view page;
  std::span<const std::string_view> hashes;
};

struct AssetTable {
  std::span<const AssetEntry> entries;           // table order
  // Never empty: a table without entries has one free slot and one bucket.
  std::span<const std::uint32_t> slots;          // entry index or kNoAssetEntry; size is a power of two
  std::span<const std::uint32_t> displacements;  // one per bucket
  std::uint64_t seed = 0;
  // "'sha256-" + Base64(SHA-256 of the uncompressed bytes) + "'", one per script asset.
  std::span<const std::string_view> script_hashes;
  std::span<const PageScriptHashes> page_script_hashes;
};

// The entry with exactly this key, or null: one hash, one comparison.
const AssetEntry* find_asset(const AssetTable& table, std::string_view key) noexcept;

// The asset provider over a table that lives for the whole program.
std::shared_ptr<const shell::AssetProvider> make_asset_provider(const AssetTable& table);

// The table generated from the built web interface.
const AssetTable& embedded_asset_table();

}  // namespace config
