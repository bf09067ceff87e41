#pragma once
// The asset-provider interface: the shell serves the page from it.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/ipc.hpp"

namespace shell {

class AssetProvider {
 public:
  virtual ~AssetProvider() = default;
  // The uncompressed bytes of the asset with exactly this key ("/index.html"), or
  // nothing. No normalisation of case or slashes.
  virtual std::optional<Bytes> get(std::string_view key) const = 0;
  // Every entry as (key, stored bytes), in table order, without decompressing.
  virtual void iterate(const std::function<void(std::string_view key, std::string_view stored)>& fn) const = 0;
  // The script hashes of a page: its inline-script hashes, then every global one.
  virtual std::vector<std::string> script_hashes(std::string_view html_key) const = 0;
  // Only the page's own inline-script hashes ("'sha256-...'"), which its
  // Content-Security-Policy names; none for a key that is no page.
  virtual std::vector<std::string> inline_script_hashes(std::string_view) const { return {}; }
};

}  // namespace shell
