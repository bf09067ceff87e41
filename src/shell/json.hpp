#pragma once
// JSON as the shell and the commands use it. Object members keep the order in
// which they were inserted, so answers such as the initial state or a profile
// record go out with their keys in the order the code writes them.
#include <nlohmann/json.hpp>

namespace shell {
using Json = nlohmann::ordered_json;
}  // namespace shell
