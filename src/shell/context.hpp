#pragma once
// The application context: everything about the program except its code, built
// once before the shell exists (see config/) and owned by the shell afterwards.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "shell/acl.hpp"
#include "shell/assets.hpp"

namespace shell {

struct WindowConfig {
  std::string label;   // "main"
  std::string url;     // application asset, e.g. "index.html"
  std::string title;
  int width = 800;     // logical pixels of the content area
  int height = 600;
  bool resizable = true;
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowConfig> windows;
  std::string dev_url;            // development builds only; never used by the shipped program
  std::string frontend_dist;      // relative to config/, resolved at build time
  std::vector<std::string> bundle_icons;
  bool with_global_api = false;   // page access to a global shell object beyond the command bridge
  // Sent as Content-Security-Policy with every answer of the program's scheme,
  // a page's own inline-script hashes added to its script-src
  // (protocol::content_security_policy); empty: no policy.
  std::string content_security_policy;
};

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
};

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string package_name;
};

struct Icon {
  std::uint32_t width = 0, height = 0;
  const std::uint8_t* rgba = nullptr;  // width * height * 4 bytes, rows from the top, straight alpha
  std::size_t size = 0;
};

struct Context {
  AppConfig config;
  std::shared_ptr<const AssetProvider> assets;
  Icon default_icon;
  PackageInfo package;
  ResolvedPermissions permissions;
};

}  // namespace shell
