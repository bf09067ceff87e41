// The folder-scoped storage facility: a mobile system's way of writing into a
// folder the user picked. The desktop writes files with the program's own
// commands, so every call answers that the facility is not available here.
#include "shell/plugins/plugins.hpp"

namespace shell::plugins {
namespace {

class ScopedStorageFacility final : public Plugin {
 public:
  std::string_view name() const override { return "scoped-storage"; }
  bool handle(AppHandle&, const std::string& command, Invoke& call, const CallScopes&) override {
    if (command != "exists" && command != "pick_folder" && command != "write_file") return false;
    call.responder.reject("Folder-scoped storage is only available on mobile systems (Android and iOS)");
    return true;
  }
};

}  // namespace

std::unique_ptr<Plugin> make_scoped_storage() { return std::make_unique<ScopedStorageFacility>(); }

}  // namespace shell::plugins
