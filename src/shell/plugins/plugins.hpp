#pragma once
// The five facilities the program registers, in this order.
#include <memory>

#include "shell/plugin.hpp"

namespace shell::plugins {

std::unique_ptr<Plugin> make_opener();
std::unique_ptr<Plugin> make_http();
std::unique_ptr<Plugin> make_dialog();
std::unique_ptr<Plugin> make_fs();
std::unique_ptr<Plugin> make_scoped_storage();

}  // namespace shell::plugins
