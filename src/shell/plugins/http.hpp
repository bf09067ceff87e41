#pragma once
// The outgoing-HTTP facility ("plugin:http|..."), with options for tests.
#include <memory>

#include "shell/plugin.hpp"
#include "shell/plugins/http_client.hpp"

namespace shell::plugins {

std::unique_ptr<Plugin> make_http(HttpClientOptions options);

}  // namespace shell::plugins
