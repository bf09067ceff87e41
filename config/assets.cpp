// The asset record: the embedded asset table behind the shell's asset provider.
#include <brotli/decode.h>

#include <memory>

#include "config/app_context.hpp"
#include "config/asset_table.hpp"

namespace config {

// Hashes the key with the table's seed, takes the bucket's displacement from the high half, and
// XORs it into the low half masked to the slot count. This relies on the table's rule that slots
// and displacements are never empty.
const AssetEntry* find_asset(const AssetTable& table, std::string_view key) noexcept {
  const std::uint64_t h = asset_key_hash(key, table.seed);
  const std::uint32_t d = table.displacements[asset_bucket_of(h, table.displacements.size())];
  const std::uint32_t index = table.slots[asset_slot_of(h, d, table.slots.size())];
  if (index == kNoAssetEntry) return nullptr;
  const AssetEntry& entry = table.entries[index];
  // A perfect hash separates only the keys it was built from, so an unknown key can land on an
  // occupied slot; this comparison turns that into null.
  return entry.key == key ? &entry : nullptr;
}

namespace {

struct DecoderDeleter {
  void operator()(BrotliDecoderState* s) const { BrotliDecoderDestroyInstance(s); }
};

// The whole of `stored` as one Brotli stream, or nothing when it is not exactly
// one complete, valid stream.
std::optional<shell::Bytes> decompress(std::string_view stored) {
  // Owned by the unique_ptr so that every return below destroys the decoder.
  std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) return std::nullopt;
  shell::Bytes out;
  out.resize(stored.size());  // the first capacity is the stored length; grows as needed
  std::size_t produced = 0;
  std::size_t avail_in = stored.size();
  const auto* next_in = reinterpret_cast<const std::uint8_t*>(stored.data());
  for (;;) {
    // This grows the buffer by doubling once it is full, with at least 64 bytes. Stored data of
    // 1000 bytes that inflates further goes to 2000, then 4000; empty input goes straight to 64.
    if (produced == out.size()) out.resize(out.size() < 64 ? 64 : out.size() * 2);
    std::size_t avail_out = out.size() - produced;
    std::uint8_t* next_out = out.data() + produced;
    const BrotliDecoderResult r =
        BrotliDecoderDecompressStream(decoder.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
    produced = out.size() - avail_out;
    if (r == BROTLI_DECODER_RESULT_SUCCESS) {
      // Success with input left over means bytes trail the stream, so the whole entry is rejected.
      if (avail_in != 0) return std::nullopt;  // bytes after the end of the stream
      out.resize(produced);
      return out;
    }
    // All input is given at once, so needing more input means the stream was cut short.
    if (r != BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) return std::nullopt;  // invalid, or cut short
  }
}

class EmbeddedAssets final : public shell::AssetProvider {
 public:
  explicit EmbeddedAssets(const AssetTable& table) : table_(table) {}

  // Each call decompresses the entry again; no result is kept.
  std::optional<shell::Bytes> get(std::string_view key) const override {
    const AssetEntry* entry = find_asset(table_, key);
    if (!entry) return std::nullopt;
    return decompress(entry->stored);
  }

  void iterate(const std::function<void(std::string_view, std::string_view)>& fn) const override {
    // Hands out the stored Brotli bytes, not decompressed contents.
    for (const AssetEntry& e : table_.entries) fn(e.key, e.stored);
  }

  // The page's own inline hashes come first, then every script asset's hash. A page with no record
  // still gets the script hashes.
  std::vector<std::string> script_hashes(std::string_view html_key) const override {
    std::vector<std::string> hashes;
    for (const PageScriptHashes& page : table_.page_script_hashes)
      if (page.page == html_key) hashes.insert(hashes.end(), page.hashes.begin(), page.hashes.end());
    hashes.insert(hashes.end(), table_.script_hashes.begin(), table_.script_hashes.end());
    return hashes;
  }

  std::vector<std::string> inline_script_hashes(std::string_view html_key) const override {
    std::vector<std::string> hashes;
    for (const PageScriptHashes& page : table_.page_script_hashes)
      if (page.page == html_key) hashes.insert(hashes.end(), page.hashes.begin(), page.hashes.end());
    return hashes;
  }

 private:
  // A reference, so the table must outlive the provider.
  const AssetTable& table_;
};

}  // namespace

std::shared_ptr<const shell::AssetProvider> make_asset_provider(const AssetTable& table) {
  return std::make_shared<const EmbeddedAssets>(table);
}

std::shared_ptr<const shell::AssetProvider> embedded_assets() { return make_asset_provider(embedded_asset_table()); }

}  // namespace config
