/*
 * Decides on hardware rendering from the variable first, then from the device folder's entry
 * names, without opening any device.
 */
#include "shell/rendering.hpp"

#include <system_error>

namespace shell {

bool hardware_rendering_available(const std::filesystem::path& dri, const std::optional<std::string>& libgl_always_software) {
  // Any non-empty value other than "0", such as "1" or "true", forces software rendering.
  if (libgl_always_software && !libgl_always_software->empty() && *libgl_always_software != "0") return false;
  std::error_code ec;
  // A missing or unreadable folder sets ec, which ends the loop with false.
  for (std::filesystem::directory_iterator it(dri, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().rfind("renderD", 0) == 0) return true;
  }
  return false;
}

}  // namespace shell
