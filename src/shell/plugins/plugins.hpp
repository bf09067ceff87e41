#pragma once
// The five facilities the program registers, in this order.
#include <memory>

#include "shell/file_grants.hpp"
#include "shell/plugin.hpp"

namespace shell::plugins {

std::unique_ptr<Plugin> make_opener();
std::unique_ptr<Plugin> make_http();
std::unique_ptr<Plugin> make_dialog();
// With the grants of chosen files that the HTTP facility reads request bodies from.
std::unique_ptr<Plugin> make_dialog(std::shared_ptr<FileGrants> grants);
std::unique_ptr<Plugin> make_fs();
std::unique_ptr<Plugin> make_scoped_storage();

}  // namespace shell::plugins
