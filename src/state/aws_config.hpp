#pragma once
// Our AWS configuration resolver: a loader that settles the region and the
// credentials provider of a session, and the default credentials chain that
// reads the AWS shared configuration (aws_config_files.hpp) the way the AWS
// tools do.
//
// Region chain: the loader's own region when one was handed in, then
// AWS_REGION, AWS_DEFAULT_REGION, the profile's `region` setting, then
// "us-east-1". An empty region handed in is kept as it is.
//
// Default credentials chain, for a profile (named, else AWS_PROFILE, else
// "default"), the first source that has credentials giving them:
//   1. only when no profile was named explicitly: AWS_ACCESS_KEY_ID,
//      AWS_SECRET_ACCESS_KEY and AWS_SESSION_TOKEN;
//   2. role_arn (without web_identity_token_file) with source_profile or
//      credential_source ("Environment", "EcsContainer"): STS AssumeRole signed
//      with the source's credentials. A source profile that has static keys,
//      or no role of its own, gives its credentials by steps 3 to 6 (a profile
//      naming itself uses its own static keys); one with a role of its own
//      assumes it first, and so on: a loop is refused;
//   3. web identity: a token file (AWS_WEB_IDENTITY_TOKEN_FILE, else the
//      profile's web_identity_token_file) with a role (AWS_ROLE_ARN, else
//      role_arn) and a session name (AWS_ROLE_SESSION_NAME, else
//      role_session_name), through STS AssumeRoleWithWebIdentity; the three
//      variables only count where step 1 does;
//   4. single sign-on: sso_account_id and sso_role_name with sso_session (its
//      [sso-session] section giving sso_start_url and sso_region) or the legacy
//      sso_start_url and sso_region (see aws_sso.hpp);
//   5. aws_access_key_id and aws_secret_access_key, with aws_session_token;
//   6. credential_process (see aws_process.hpp);
//   7. the container endpoint (AWS_CONTAINER_CREDENTIALS_RELATIVE_URI or
//      ..._FULL_URI, see aws_container.hpp).
// A profile that neither file holds, other than "default", gives nothing.
// The instance-metadata endpoint is never asked: credential_source
// "Ec2InstanceMetadata" is reported as "not enabled". A role that needs an MFA
// code (mfa_serial) is refused, since nobody can be asked for the code here.
// A source that has nothing lets the chain go on; any other error ends it.
//
// All the HTTP requests of one resolution share one time limit (`http_limit`,
// ten seconds): each request may take what is left of it. Credentials that
// expire are kept and reused until five minutes before their expiry; others
// are resolved anew on every request, reading the files afresh.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "state/aws_credentials.hpp"

namespace state::aws {

// An environment variable's value, or nothing when it is not set.
using Environment = std::function<std::optional<std::string>(const std::string& name)>;
Environment process_environment();

struct ResolverOptions {
  Environment env;                            // empty: the program's environment (environment.hpp)
  std::optional<std::filesystem::path> home;  // the folder holding ".aws"; empty: the user's home
  // Empty: the real endpoints of the region (tests point them elsewhere).
  std::string sts_endpoint;
  std::string oidc_endpoint;
  std::string portal_endpoint;
  std::string container_base;  // where a relative container URI points; empty: http://169.254.170.2
  // The time all HTTP requests of one resolution may take together.
  std::chrono::milliseconds http_limit{10000};
  std::chrono::milliseconds process_timeout{std::chrono::minutes(2)};
};

// The result of a load: the region and the credentials provider.
struct LoadedConfig {
  std::optional<std::string> region;
  std::shared_ptr<const CredentialsProvider> credentials_provider;
};

class ConfigLoader {
 public:
  explicit ConfigLoader(ResolverOptions options = {});

  // The first member of the region chain.
  ConfigLoader& region(std::string region);
  // Credentials to use instead of the default chain.
  ConfigLoader& credentials_provider(std::shared_ptr<const CredentialsProvider> provider);
  // The profile the default chain (and the region chain) reads.
  ConfigLoader& profile_name(std::string name);

  const std::optional<std::string>& given_region() const { return region_; }
  const std::shared_ptr<const CredentialsProvider>& given_provider() const { return provider_; }
  const std::optional<std::string>& given_profile() const { return profile_; }
  const ResolverOptions& options() const { return options_; }

  // Settles the region and the provider. May read the config file (for the
  // region); never fails. Credentials are resolved later, on request.
  LoadedConfig load() const;

 private:
  ResolverOptions options_;
  std::optional<std::string> region_;
  std::shared_ptr<const CredentialsProvider> provider_;
  std::optional<std::string> profile_;
};

// AWS_REGION, AWS_DEFAULT_REGION, then the profile's `region`; nothing when none is set.
std::optional<std::string> default_region(const std::optional<std::string>& profile_name,
                                          const ResolverOptions& options);

// The default chain above, for `profile_name` (nothing: AWS_PROFILE, else "default").
// `region` is where STS is asked when a role is assumed.
std::shared_ptr<const CredentialsProvider> default_credentials_chain(std::optional<std::string> profile_name,
                                                                     std::optional<std::string> region,
                                                                     ResolverOptions options);

}  // namespace state::aws
