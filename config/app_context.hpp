#pragma once
// The application context of this program: configuration, capability, icons and
// the embedded web interface.
#include <memory>

#include "shell/context.hpp"

namespace config {

// The asset record: the embedded asset table behind the asset-provider interface.
std::shared_ptr<const shell::AssetProvider> embedded_assets();

// Builds the whole context from the asset record. Never fails: every value is
// fixed when the program is built.
shell::Context build_app_context(std::shared_ptr<const shell::AssetProvider> assets);

// The body of the context-creation thread.
shell::Context context_thread_main(std::shared_ptr<const shell::AssetProvider> assets);

}  // namespace config
