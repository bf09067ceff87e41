#pragma once
// The page's permissions, already resolved: one capability for window "main".
#include "shell/acl.hpp"

namespace config {

// The domain under which AWS's regional service endpoints are named.
inline constexpr const char* kAwsServiceDomain = "amazonaws.com";
// The domain of AWS's web console.
inline constexpr const char* kAwsConsoleDomain = "aws.amazon.com";

shell::ResolvedPermissions resolved_permissions();

}  // namespace config
