#pragma once
// The outgoing-HTTP facility ("plugin:http|..."), with options for tests.
#include <memory>

#include "shell/file_grants.hpp"
#include "shell/plugin.hpp"
#include "shell/plugins/http_client.hpp"

namespace shell::plugins {

// `grants`: the chosen files a request body may name (those of the caller's window).
std::unique_ptr<Plugin> make_http(HttpClientOptions options,
                                  std::shared_ptr<FileGrants> grants = FileGrants::process());

}  // namespace shell::plugins
