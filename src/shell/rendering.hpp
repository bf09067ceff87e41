#pragma once
// Whether the machine can draw the page with a graphics processor. Without one
// the engine composites the page through a software GL, which costs the web
// process tens of megabytes (more with every layer the page makes) and shows
// nothing better than drawing the page without compositing.
#include <filesystem>
#include <optional>
#include <string>

namespace shell {

// True when `dri` (normally /dev/dri) holds a render node ("renderD128", ...)
// and `libgl_always_software` (the LIBGL_ALWAYS_SOFTWARE variable, nullopt when
// unset) does not ask for software rendering ("" and "0" do not).
bool hardware_rendering_available(const std::filesystem::path& dri, const std::optional<std::string>& libgl_always_software);

}  // namespace shell
