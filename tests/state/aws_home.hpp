#pragma once
// A home folder with the two AWS files, and a resolver that reads only it and
// the variables a test gives: nothing of this machine.
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "state/aws_config.hpp"
#include "temp_folder.hpp"

namespace state_test {

using Env = std::map<std::string, std::string>;

inline state::aws::Environment env_of(Env vars) {
  return [vars = std::move(vars)](const std::string& name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

struct Home {
  TempFolder dir;
  Home(const std::string& credentials, const std::string& config) {
    std::filesystem::create_directories(dir / ".aws");
    if (!credentials.empty()) write_text(dir.path() / ".aws" / "credentials", credentials);
    if (!config.empty()) write_text(dir.path() / ".aws" / "config", config);
  }
  state::aws::ResolverOptions options(Env env = {}) const {
    state::aws::ResolverOptions o;
    o.env = env_of(std::move(env));
    o.home = dir.path();
    return o;
  }
  std::filesystem::path sso_cache() const { return dir.path() / ".aws" / "sso" / "cache"; }
};

}  // namespace state_test
