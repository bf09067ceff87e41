// Placeholder facilities until the real ones land: they know no command.
#include "shell/plugins/plugins.hpp"

namespace shell::plugins {
namespace {
// Stands for a facility that knows only its name.
class Named final : public Plugin {
 public:
  explicit Named(std::string_view n) : name_(n) {}
  std::string_view name() const override { return name_; }
  // Returns false for every command, so no call is answered by this facility.
  bool handle(AppHandle&, const std::string&, Invoke&, const CallScopes&) override { return false; }
 private:
  // Holds only a view. The referenced text must outlive the object, which the string literals
  // passed below do.
  std::string_view name_;
};
}  // namespace
std::unique_ptr<Plugin> make_opener() { return std::make_unique<Named>("opener"); }
std::unique_ptr<Plugin> make_http() { return std::make_unique<Named>("http"); }
std::unique_ptr<Plugin> make_dialog() { return std::make_unique<Named>("dialog"); }
std::unique_ptr<Plugin> make_fs() { return std::make_unique<Named>("fs"); }
std::unique_ptr<Plugin> make_scoped_storage() { return std::make_unique<Named>("scoped-storage"); }
}  // namespace shell::plugins
