#pragma once
// Applying the scope entries a call receives to the facility's own arguments.
#include <string>
#include <string_view>

#include "shell/acl.hpp"

namespace shell::plugins {

// True when the URL matches the `url` of at least one allowed entry (command
// scope or global scope) and of no denied entry. Entries without a `url` text,
// and URLs that do not parse, never match.
bool url_in_scope(const CallScopes& scopes, std::string_view url);

// The same rule for file-system paths against the entries' `path` globs. The
// path is made absolute and lexically normal first ("a/../b" is "b"), so ".."
// cannot step out of an allowed folder.
bool path_in_scope(const CallScopes& scopes, std::string_view path);

}  // namespace shell::plugins
