// The asset lookup: any request path against the program's embedded table and
// a small fixture table made by the same generator, through the scheme's
// serving rules (percent escapes, the index fallback) and the perfect hash.
#include <cstdint>
#include <string>

#include "config/asset_table.hpp"
#include "fuzz_support.hpp"
#include "shell/webview_protocol.hpp"

namespace config {
const AssetTable& fixture_asset_table();
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path(reinterpret_cast<const char*>(data), size);
  for (const config::AssetTable* table : {&config::embedded_asset_table(), &config::fixture_asset_table()}) {
    const config::AssetEntry* entry = config::find_asset(*table, path);
    fuzz::check(!entry || entry->key == path, "a lookup finds only its own key");
    static thread_local std::shared_ptr<const shell::AssetProvider> providers[2];
    auto& provider = providers[table == &config::embedded_asset_table() ? 0 : 1];
    if (!provider) provider = config::make_asset_provider(*table);
    const shell::protocol::AssetAnswer answer = shell::protocol::serve_asset(*provider, path);
    fuzz::check(answer.status == 200 || answer.status == 404, "an asset answer is found or not found");
    fuzz::check(!answer.content_type.empty(), "an answer has a type");
    if (entry) fuzz::check(answer.status == 200, "a key of the table is served");
  }
  (void)shell::protocol::ipc_command(path);
  (void)shell::protocol::content_type_for(path);
  return 0;
}
