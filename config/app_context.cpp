// The application context: every value is fixed when the program is built.
#include "config/app_context.hpp"

#include <string>
#include <string_view>

#include "config/capability.hpp"
#include "config/default_icon.hpp"

namespace config {

namespace {

constexpr const char* kProductName = "Pellmoran AWS";
constexpr std::string_view kVersion = "0.8.1";
// The maker's domain is pellmoran.example; the identifier and the contact address
// are formed from it.
constexpr const char* kIdentifier = "example.pellmoran.aws";
constexpr const char* kAuthors = "Pellmoran <maintainers@pellmoran.example>";
constexpr const char* kDescription = "High-performance local AWS management dashboard";
constexpr const char* kPackageName = "pellmoran-aws";
// Development builds load the page from this server instead of the embedded assets.
constexpr const char* kDevUrl = "http://localhost:1420/";

// "MAJOR.MINOR.PATCH", digits only; anything else does not compile.
consteval shell::SemVer parse_version(std::string_view text) {
  shell::SemVer v;
  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  std::size_t part = 0;
  bool digits = false;
  for (char c : text) {
    if (c == '.') {
      if (!digits || ++part > 2) throw "bad version";
      digits = false;
    } else if (c >= '0' && c <= '9') {
      *parts[part] = *parts[part] * 10 + static_cast<std::uint64_t>(c - '0');
      digits = true;
    } else {
      throw "bad version";
    }
  }
  if (part != 2 || !digits) throw "bad version";
  return v;
}

constexpr shell::SemVer kPackageVersion = parse_version(kVersion);

// The page runs only what the program ships. Scripts come from the program's
// own origin, and the build's inline start script by its hash (added per page
// when it is served). Its AWS traffic goes through the shell's commands, so the
// page itself connects to nothing but its own origin. Allowed by name beyond
// that: images the page makes itself (QR codes as data: URLs, previews as
// blob: URLs, the style sheets' data: icons); workers from its origin (the
// text-preview highlighter); the hidden frame in which the web view fetches an
// Elastic Beanstalk source bundle from its pre-signed S3 address.
//
// Styles allow 'unsafe-inline': the code editor writes its theme into <style>
// elements at run time and the page's templates carry style attributes, and
// neither can be known by hash when the program is built. Injected styles can
// still load nothing from elsewhere (images, fonts and connections are held to
// the program's own origin), so they cannot carry data out.
std::string content_security_policy() {
  return std::string("default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
                     "img-src 'self' data: blob:; font-src 'self'; connect-src 'self'; worker-src 'self'; "
                     "frame-src https://*.") +
         kAwsServiceDomain + "; object-src 'none'; base-uri 'self'; form-action 'self'; frame-ancestors 'none'";
}
static_assert(kPackageVersion.major == 0 && kPackageVersion.minor == 8 && kPackageVersion.patch == 1);

}  // namespace

shell::Context build_app_context(std::shared_ptr<const shell::AssetProvider> assets) {
  shell::AppConfig cfg;
  cfg.product_name = kProductName;
  cfg.version = std::string(kVersion);
  cfg.identifier = kIdentifier;
  shell::WindowConfig main_window;
  main_window.label = "main";
  main_window.url = "index.html";
  main_window.title = "Pellmoran for AWS";
  main_window.width = 1366;
  main_window.height = 768;
  cfg.windows.push_back(std::move(main_window));
  cfg.dev_url = kDevUrl;
  cfg.frontend_dist = "../build";
  cfg.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                      "icons/icon.ico"};
  cfg.content_security_policy = content_security_policy();
  // Everything else keeps the shell's defaults: no plug-in settings, no tray
  // icon, no global API object for the page.

  shell::PackageInfo package;
  package.name = kProductName;
  package.version = kPackageVersion;
  package.authors = kAuthors;
  package.description = kDescription;
  package.package_name = kPackageName;

  shell::ResolvedPermissions permissions = resolved_permissions();

  shell::Context context;
  context.config = std::move(cfg);
  context.assets = std::move(assets);
  context.package = std::move(package);
  context.permissions = std::move(permissions);
  context.default_icon = shell::Icon{kDefaultIconSize, kDefaultIconSize, kDefaultIconRgba, kDefaultIconBytes};
  return context;
}

shell::Context context_thread_main(std::shared_ptr<const shell::AssetProvider> assets) {
  return build_app_context(std::move(assets));
}

}  // namespace config
