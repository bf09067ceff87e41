#pragma once
// Our AWS configuration resolver: a loader that settles the region and the
// credentials provider of a session, and the default credentials chain that
// reads the AWS shared configuration.
//
// Region chain: the loader's own region when one was handed in, then
// AWS_REGION, AWS_DEFAULT_REGION, the profile's `region` setting, then
// "us-east-1". An empty region handed in is kept as it is.
//
// Default credentials chain, for a profile (named, else AWS_PROFILE, else
// "default"):
//   1. only when no profile was named explicitly: AWS_ACCESS_KEY_ID,
//      AWS_SECRET_ACCESS_KEY and AWS_SESSION_TOKEN;
//   2. the profile in the credentials file (AWS_SHARED_CREDENTIALS_FILE, else
//      ~/.aws/credentials) and the config file (AWS_CONFIG_FILE, else
//      ~/.aws/config, sections "profile NAME"), a setting in both files taking
//      the credentials file's value. Within a profile, in this order:
//      - role_arn with source_profile (a profile, resolved the same way; a
//        profile naming itself uses its own static keys) or credential_source
//        "Environment": STS AssumeRole signed with those credentials, at the
//        session's region (the global endpoint when it is empty); loops are
//        refused;
//      - aws_access_key_id and aws_secret_access_key, with aws_session_token;
//      - credential_process (see aws_process.hpp).
// Not handled, reported as "not enabled": single sign-on (sso_*), web
// identity tokens, credential_source Ec2InstanceMetadata and EcsContainer, the
// container and instance-metadata endpoints. A role that needs an MFA code
// (mfa_serial) is refused, since nobody can be asked for the code here.
// A source that has nothing lets the chain go on; any other error ends it.
// Credentials that expire are kept and reused until five minutes before their
// expiry; others are resolved anew on every request.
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
  Environment env;                            // empty: the process environment
  std::optional<std::filesystem::path> home;  // the folder holding ".aws"; empty: the user's home
  std::string sts_endpoint;                   // empty: the real STS of the region (tests point it elsewhere)
  std::chrono::seconds sts_timeout{30};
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
