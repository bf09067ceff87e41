/*
 * Picks a region and a credentials provider for AWS clients. ConfigLoader::load takes the region
 * from an explicit value, then the environment, then the profile's "region" setting, then
 * us-east-1, and builds a DefaultChain unless a provider was given. DefaultChain serves cached
 * credentials while their expiry is more than five minutes off; otherwise it tries environment
 * keys and then reads the config and credentials files, handing them to a ProfileResolver built
 * for that one resolution. ProfileResolver tries role assumption, web identity, single sign-on,
 * static keys, credential_process and the container endpoint. A NotLoaded error means "try the
 * next source"; any other result ends the chain.
 */
#include "state/aws_config.hpp"

#include <glib.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <utility>
#include <vector>

#include "state/aws_config_files.hpp"
#include "state/aws_container.hpp"
#include "state/aws_http.hpp"
#include "state/aws_process.hpp"
#include "state/aws_sso.hpp"
#include "state/aws_sts.hpp"
#include "state/environment.hpp"
#include "state/profiles.hpp"
#include "state/saturating_time.hpp"
#include "state/text.hpp"

namespace state::aws {
namespace {

// Reached only when no explicit region, no environment variable and no profile "region" setting
// gives one.
constexpr const char* kFallbackRegion = "us-east-1";
// Checked before each descent into a source profile: with 16 profiles already on the chain, a 17th
// hop is refused as too long.
constexpr std::size_t kMaxRoleChain = 16;
// Credentials whose expiry is 10 minutes away come from the cache; at 4 minutes away they are
// resolved afresh.
constexpr auto kRefreshBefore = std::chrono::minutes(5);

// When options.env is set it replaces the process environment entirely, so every variable read in
// this file goes through it.
std::optional<std::string> lookup(const ResolverOptions& options, const std::string& name) {
  auto value = options.env ? options.env(name) : environment_value(name);
  if (value && value->empty()) return std::nullopt;  // an empty variable counts as unset
  return value;
}

// The folder that holds ".aws", or nothing when there is no home folder.
std::optional<std::filesystem::path> home_folder(const ResolverOptions& options) {
  // An explicit home in the options wins; otherwise the home is the parent of the folder aws_dir()
  // finds.
  if (options.home) return options.home;
  auto aws = aws_dir();
  if (!aws) return std::nullopt;
  return aws.value().parent_path();
}

std::optional<std::filesystem::path> file_path(const ResolverOptions& options, const char* variable,
                                               const char* file_name) {
  auto home = home_folder(options);
  // Only the exact prefix "~/" is expanded against the home folder; without a home such a value
  // gives no path rather than a literal one. Any other value is used as given.
  if (auto set = lookup(options, variable)) {
    if (set->starts_with("~/")) {
      if (!home) return std::nullopt;
      return *home / set->substr(2);
    }
    return std::filesystem::path(*set);
  }
  if (!home) return std::nullopt;
  return *home / ".aws" / file_name;
}

// Each call reads the files again, so edits show up at the next resolution or region lookup.
SharedConfigFiles read_files(const ResolverOptions& options) {
  return SharedConfigFiles::read(file_path(options, "AWS_CONFIG_FILE", "config"),
                                 file_path(options, "AWS_SHARED_CREDENTIALS_FILE", "credentials"));
}

// A missing key and an empty value look the same to every caller, so "key =" counts as unset.
std::string setting(const Settings& section, const char* key) {
  auto it = section.find(key);
  return it == section.end() ? std::string() : it->second;
}

// A name from AWS_PROFILE is used here but is not treated as explicit by resolve_top.
std::string profile_name_or_default(const std::optional<std::string>& explicit_name, const ResolverOptions& options) {
  if (explicit_name) return *explicit_name;
  if (auto from_env = lookup(options, "AWS_PROFILE")) return *from_env;
  return "default";
}

// NotLoaded is the chain's signal to move on; any other error is final.
bool is_not_loaded(const CredentialsResult& r) {
  const auto* e = std::get_if<CredentialsError>(&r);
  return e && e->kind() == CredentialsError::Kind::NotLoaded;
}

// Only both keys missing is NotLoaded; one without the other is invalid configuration and stops
// the whole chain. The session token is optional.
CredentialsResult environment_credentials(const ResolverOptions& options) {
  auto key = lookup(options, "AWS_ACCESS_KEY_ID");
  auto secret = lookup(options, "AWS_SECRET_ACCESS_KEY");
  if (!key && !secret) return CredentialsError::not_loaded("no access key in the environment");
  if (!key) return CredentialsError::invalid_configuration("AWS_SECRET_ACCESS_KEY is set without AWS_ACCESS_KEY_ID");
  if (!secret) return CredentialsError::invalid_configuration("AWS_ACCESS_KEY_ID is set without AWS_SECRET_ACCESS_KEY");
  Credentials c;
  c.access_key_id = std::move(*key);
  c.secret_access_key = Secret(std::move(*secret));
  if (auto token = lookup(options, "AWS_SESSION_TOKEN")) c.session_token = Secret(std::move(*token));
  c.provider_name = "Environment";
  return c;
}

// Either key alone counts, so a half-filled pair reaches static_credentials, which reports it as
// invalid.
bool has_static_keys(const Settings& section) {
  return !setting(section, "aws_access_key_id").empty() || !setting(section, "aws_secret_access_key").empty();
}

// A role to assume with a source of its own (a role with a web identity token is step 3's).
bool has_role(const Settings& section) {
  return !setting(section, "role_arn").empty() && setting(section, "web_identity_token_file").empty();
}

// The static keys of a profile; not loaded when it has none.
CredentialsResult static_credentials(const std::string& name, const Settings& section) {
  // Same pairing rule as environment_credentials: neither key is NotLoaded, one without the other
  // is invalid.
  std::string key = setting(section, "aws_access_key_id");
  std::string secret = setting(section, "aws_secret_access_key");
  if (key.empty() && secret.empty()) return CredentialsError::not_loaded("profile " + name + " has no static keys");
  if (key.empty()) {
    return CredentialsError::invalid_configuration("profile " + name + " has aws_secret_access_key without aws_access_key_id");
  }
  if (secret.empty()) {
    return CredentialsError::invalid_configuration("profile " + name + " has aws_access_key_id without aws_secret_access_key");
  }
  Credentials c;
  c.access_key_id = std::move(key);
  c.secret_access_key = Secret(std::move(secret));
  std::string token = setting(section, "aws_session_token");
  if (!token.empty()) c.session_token = Secret(std::move(token));
  c.provider_name = "Profile";
  return c;
}

// Names differ only by the millisecond, so two assumptions in the same millisecond get the same
// session name.
std::string role_session_name() {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  return "pellmoran-aws-" + std::to_string(ms);
}

// Holds references only, so it must not outlive the files, region, options and deadline given to
// it; DefaultChain::resolve keeps it on the stack for one resolution.
class ProfileResolver {
 public:
  ProfileResolver(const SharedConfigFiles& files, const std::optional<std::string>& region,
                  const ResolverOptions& options, const Deadline& deadline)
      : files_(files), region_(region), options_(options), deadline_(deadline) {}

  // The chain for the session's profile. `explicit_name`: the profile was
  // named, so the environment's keys and web identity settings do not count.
  CredentialsResult resolve_top(const std::string& name, bool explicit_name) {
    // A missing "default" profile is tolerated as empty settings, so web identity from the
    // environment or a container can still supply credentials; any other missing name is
    // NotLoaded.
    const std::optional<Settings> section = files_.profile(name);
    if (!section && name != "default") return CredentialsError::not_loaded("the AWS files have no profile " + name);
    const Settings profile = section.value_or(Settings{});
    std::vector<std::string> chain;
    // A role profile goes straight to assume, and its outcome, success or error, is final, with no
    // fallback to other sources.
    if (has_role(profile)) return assume(name, profile, chain);
    // Web identity settings from the environment count only when the profile was not named
    // explicitly; otherwise only the profile's own keys do.
    CredentialsResult result = web_identity(profile, /*from_environment=*/!explicit_name);
    if (!is_not_loaded(result)) return result;
    result = profile_sources(name, profile);
    if (!is_not_loaded(result)) return result;
    // The container endpoint is the last source and is read from environment variables whatever
    // the profile.
    result = container();
    if (!is_not_loaded(result)) return result;
    // The message tells a missing default profile apart from a profile that exists but gives
    // nothing.
    return CredentialsError::not_loaded(section ? "profile " + name + " has no credentials"
                                                : std::string("the AWS files have no profile default"));
  }

 private:
  // A source profile: `chain` holds the profiles that led here, outermost first.
  CredentialsResult resolve_source(const std::string& name, std::vector<std::string>& chain) {
    // A missing source profile is invalid configuration rather than NotLoaded, so the chain stops.
    const std::optional<Settings> section = files_.profile(name);
    if (!section) return CredentialsError::invalid_configuration("source profile " + name + " does not exist");
    // Static keys win over role_arn in a source profile: a profile with both is used for its keys
    // and its role is not assumed. The container endpoint is never tried for a source.
    if (has_static_keys(*section) || !has_role(*section)) {
      CredentialsResult result = web_identity(*section, false);
      if (is_not_loaded(result)) result = profile_sources(name, *section);
      // NotLoaded from a source becomes invalid configuration carrying the inner detail, so the
      // caller's role assumption stops.
      if (is_not_loaded(result)) {
        return CredentialsError::invalid_configuration("source profile " + name + " gives no credentials: " +
                                                       std::get<CredentialsError>(result).detail());
      }
      return result;
    }
    return assume(name, *section, chain);
  }

  // Steps 4 to 6 of a profile.
  CredentialsResult profile_sources(const std::string& name, const Settings& section) {
    // Either SSO key sends the profile to single sign-on even when it also has static keys;
    // single_sign_on then reports which SSO keys are missing.
    if (!setting(section, "sso_account_id").empty() || !setting(section, "sso_role_name").empty()) {
      return single_sign_on(name, section);
    }
    CredentialsResult keys = static_credentials(name, section);
    if (!is_not_loaded(keys)) return keys;
    const std::string process = setting(section, "credential_process");
    // credential_process is reached only when the static keys came back NotLoaded; a half-filled
    // key pair stops before it.
    if (!process.empty()) return run_credential_process(process, options_.process_timeout);
    return CredentialsError::not_loaded("profile " + name + " has no credentials");
  }

  CredentialsResult web_identity(const Settings& section, bool from_environment) {
    // An environment variable wins over the profile key only when from_environment; an empty
    // variable falls through to the profile because lookup treats it as unset.
    auto value = [&](const char* variable, const char* key) {
      if (from_environment) {
        if (auto v = lookup(options_, variable)) return *v;
      }
      return setting(section, key);
    };
    const std::string token_file = value("AWS_WEB_IDENTITY_TOKEN_FILE", "web_identity_token_file");
    if (token_file.empty()) return CredentialsError::not_loaded("no web identity token file");
    WebIdentityRequest request;
    request.role_arn = value("AWS_ROLE_ARN", "role_arn");
    if (request.role_arn.empty()) {
      return CredentialsError::invalid_configuration("a web identity token file is set without a role_arn");
    }
    request.session_name = value("AWS_ROLE_SESSION_NAME", "role_session_name");
    if (request.session_name.empty()) request.session_name = role_session_name();
    // The token file is read on every resolution; unreadable is a provider error and empty is
    // invalid configuration, and both stop the chain.
    auto token = read_utf8_file(token_file);
    if (!token) return CredentialsError::provider_error("the web identity token file cannot be read");
    if (token->empty()) return CredentialsError::invalid_configuration("the web identity token file is empty");
    request.web_identity_token = Secret(std::move(*token));
    target(request);
    return assume_role_with_web_identity(request);
  }

  // Settings arrive by value so that merging in the sso-session's keys leaves the files' copy
  // untouched.
  CredentialsResult single_sign_on(const std::string& name, Settings settings) {
    const std::string session = setting(settings, "sso_session");
    if (!session.empty()) {
      auto session_settings = files_.sso_session(session);
      if (!session_settings) {
        return CredentialsError::invalid_configuration("profile " + name + " names the sso-session " + session +
                                                       ", which does not exist");
      }
      // Session keys fill in the profile. A non-empty profile value that differs, such as
      // sso_region us-east-1 against the session's eu-west-1, is a conflict; an empty profile
      // value is overwritten.
      for (const auto& [key, value] : *session_settings) {
        auto mine = settings.find(key);
        if (mine != settings.end() && !mine->second.empty() && mine->second != value) {
          return CredentialsError::invalid_configuration("profile " + name + " and its sso-session disagree on " + key);
        }
        settings[key] = value;
      }
    }
    std::string missing;
    // Missing keys are joined with commas: lacking the region and role gives "sso_region,
    // sso_role_name".
    for (const char* key : {"sso_start_url", "sso_region", "sso_account_id", "sso_role_name"}) {
      if (setting(settings, key).empty()) missing += missing.empty() ? key : std::string(", ") + key;
    }
    if (!missing.empty()) {
      return CredentialsError::invalid_configuration("profile " + name + " uses single sign-on but lacks " + missing);
    }
    auto home = home_folder(options_);
    if (!home) return CredentialsError::invalid_configuration("there is no home folder for the single sign-on cache");
    SsoProfile profile{setting(settings, "sso_start_url"), setting(settings, "sso_region"),
                       setting(settings, "sso_account_id"), setting(settings, "sso_role_name"),
                       session.empty() ? std::nullopt : std::optional<std::string>(session)};
    // The token cache always lives under the home folder's .aws/sso/cache, even when
    // AWS_CONFIG_FILE points elsewhere.
    SsoOptions sso{*home / ".aws" / "sso" / "cache", options_.oidc_endpoint, options_.portal_endpoint};
    return sso_credentials(profile, sso, deadline_);
  }

  CredentialsResult container() {
    ContainerSettings settings;
    settings.relative_uri = lookup(options_, "AWS_CONTAINER_CREDENTIALS_RELATIVE_URI");
    settings.full_uri = lookup(options_, "AWS_CONTAINER_CREDENTIALS_FULL_URI");
    settings.authorization_token = lookup(options_, "AWS_CONTAINER_AUTHORIZATION_TOKEN");
    settings.token_file = lookup(options_, "AWS_CONTAINER_AUTHORIZATION_TOKEN_FILE");
    // container_base replaces the base for the relative URI only when it is non-empty.
    if (!options_.container_base.empty()) settings.relative_base = options_.container_base;
    return container_credentials(settings, deadline_);
  }

  // The timeout is what is left on the shared deadline when the request is built, so later calls
  // in a role chain get less time. With no region the string is empty.
  void target(StsTarget& t) const {
    t.region = region_.value_or("");
    t.endpoint = options_.sts_endpoint;
    t.timeout = deadline_.remaining();
    t.limit = deadline_.limit();
  }

  // Any mfa_serial rejects the profile outright, before its source is looked at.
  CredentialsResult assume(const std::string& name, const Settings& section, std::vector<std::string>& chain) {
    if (!setting(section, "mfa_serial").empty()) {
      return CredentialsError::invalid_configuration("profile " + name +
                                                     " needs an MFA code (mfa_serial), which cannot be asked for");
    }
    const std::string source_profile = setting(section, "source_profile");
    const std::string credential_source = setting(section, "credential_source");
    if (!source_profile.empty() && !credential_source.empty()) {
      return CredentialsError::invalid_configuration("profile " + name +
                                                     " has both source_profile and credential_source");
    }

    // This placeholder never survives: every branch below either assigns base or returns.
    CredentialsResult base = CredentialsError::unhandled("no source");
    if (!source_profile.empty()) {
      // A profile that names itself as source uses its own static keys as the base, with no
      // recursion.
      if (source_profile == name) {
        base = static_credentials(name, section);
        if (is_not_loaded(base)) {
          return CredentialsError::invalid_configuration("profile " + name +
                                                         " is its own source_profile but has no static keys");
        }
      } else if (std::find(chain.begin(), chain.end(), source_profile) != chain.end()) {
        std::string loop;
        for (const auto& p : chain) loop += p + " -> ";
        return CredentialsError::invalid_configuration("source profiles form a loop: " + loop + name + " -> " +
                                                       source_profile);
      } else if (chain.size() >= kMaxRoleChain) {
        return CredentialsError::invalid_configuration("the chain of source profiles is too long");
      } else {
        // Push and pop keep the chain equal to the current path of profiles on every return.
        chain.push_back(name);
        base = resolve_source(source_profile, chain);
        chain.pop_back();
      }
    } else if (credential_source == "Environment") {
      base = environment_credentials(options_);
      if (is_not_loaded(base)) {
        return CredentialsError::invalid_configuration("profile " + name +
                                                       " takes its source from the environment, which has no keys");
      }
    } else if (credential_source == "EcsContainer") {
      base = container();
      if (is_not_loaded(base)) {
        return CredentialsError::invalid_configuration("profile " + name +
                                                       " takes its source from a container endpoint, which is not set");
      }
    } else if (credential_source == "Ec2InstanceMetadata") {
      // This is the only credential_source that yields NotLoaded rather than invalid
      // configuration; the error propagates as is.
      return CredentialsError::not_loaded("credential_source Ec2InstanceMetadata: the instance metadata is not asked");
    } else if (!credential_source.empty()) {
      return CredentialsError::invalid_configuration("profile " + name + " has an unknown credential_source");
    } else {
      return CredentialsError::invalid_configuration("profile " + name +
                                                     " has role_arn without source_profile or credential_source");
    }
    // Any error from the base stops here, and no role is assumed.
    if (!std::holds_alternative<Credentials>(base)) return base;

    AssumeRoleRequest request;
    request.role_arn = setting(section, "role_arn");
    request.session_name = setting(section, "role_session_name");
    if (request.session_name.empty()) request.session_name = role_session_name();
    if (std::string id = setting(section, "external_id"); !id.empty()) request.external_id = id;
    // The whole string must be a positive base-10 number: "900" and " 900" pass, while "1h", "0"
    // and "-5" are rejected.
    if (std::string duration = setting(section, "duration_seconds"); !duration.empty()) {
      char* end = nullptr;
      errno = 0;
      long seconds = std::strtol(duration.c_str(), &end, 10);
      if (end == duration.c_str() || *end != '\0' || errno == ERANGE || seconds <= 0) {
        return CredentialsError::invalid_configuration("profile " + name + " has a duration_seconds that is not a number");
      }
      request.duration_seconds = seconds;
    }
    target(request);
    // The base credentials sign the call; for A sourcing B, B's credentials are obtained first and
    // then A's role is assumed with them.
    return assume_role(std::get<Credentials>(base), request);
  }

  const SharedConfigFiles& files_;
  const std::optional<std::string>& region_;
  const ResolverOptions& options_;
  const Deadline& deadline_;
};

// The mutex guards only the cache; resolution runs outside the lock, so concurrent callers that
// find a stale cache may each resolve.
class DefaultChain final : public CredentialsProvider {
 public:
  DefaultChain(std::optional<std::string> profile, std::optional<std::string> region, ResolverOptions options)
      : profile_(std::move(profile)), region_(std::move(region)), options_(std::move(options)) {}

  CredentialsResult provide_credentials() const override {
    {
      std::lock_guard lock(mutex_);
      // Only credentials with an expiry are ever stored, so dereferencing expiry is covered;
      // saturating_sub keeps the subtraction from wrapping.
      if (cached_ && saturating_sub(*cached_->expiry, kRefreshBefore) > std::chrono::system_clock::now()) return *cached_;
    }
    CredentialsResult result = CredentialsError::unhandled("not resolved");
    // An exception becomes an unhandled error, and nothing is cached.
    try {
      result = resolve();
    } catch (const std::exception&) {
      return CredentialsError::unhandled("resolving credentials failed unexpectedly");
    }
    // Credentials without an expiry, such as static or environment keys, are never cached and are
    // read again on every call.
    if (auto* c = std::get_if<Credentials>(&result); c && c->expiry) {
      std::lock_guard lock(mutex_);
      cached_ = *c;
    }
    return result;
  }

 private:
  CredentialsResult resolve() const {
    // Environment keys come first only when the loader got no profile name; AWS_PROFILE does not
    // skip them. An invalid environment pair ends the chain here.
    if (!profile_) {
      CredentialsResult from_env = environment_credentials(options_);
      if (!is_not_loaded(from_env)) return from_env;
    }
    const std::string name = profile_name_or_default(profile_, options_);
    const SharedConfigFiles files = read_files(options_);
    // One deadline per resolution, bounded by http_limit, is shared by the STS, single sign-on and
    // container calls.
    const Deadline deadline(options_.http_limit);
    // Explicitness is whether the loader was given a name, not whether the name came from
    // AWS_PROFILE.
    return ProfileResolver(files, region_, options_, deadline).resolve_top(name, profile_.has_value());
  }

  std::optional<std::string> profile_;
  std::optional<std::string> region_;
  ResolverOptions options_;
  mutable std::mutex mutex_;
  mutable std::optional<Credentials> cached_;
};

}  // namespace

// Wraps environment_value so it can be passed wherever an Environment function is expected.
Environment process_environment() { return [](const std::string& name) { return environment_value(name); }; }

ConfigLoader::ConfigLoader(ResolverOptions options) : options_(std::move(options)) {}

// The setters return *this so calls can be chained before load.
ConfigLoader& ConfigLoader::region(std::string region) {
  region_ = std::move(region);
  return *this;
}

ConfigLoader& ConfigLoader::credentials_provider(std::shared_ptr<const CredentialsProvider> provider) {
  provider_ = std::move(provider);
  return *this;
}

ConfigLoader& ConfigLoader::profile_name(std::string name) {
  profile_ = std::move(name);
  return *this;
}

LoadedConfig ConfigLoader::load() const {
  LoadedConfig loaded;
  loaded.region = region_;
  // The final region, including the fallback, is the one handed to the default chain, so STS
  // requests target it.
  if (!loaded.region) loaded.region = default_region(profile_, options_);
  if (!loaded.region) loaded.region = kFallbackRegion;
  // A provider that was given is used as is; the default chain is built only without one.
  loaded.credentials_provider =
      provider_ ? provider_ : default_credentials_chain(profile_, loaded.region, options_);
  return loaded;
}

std::optional<std::string> default_region(const std::optional<std::string>& profile_name,
                                          const ResolverOptions& options) {
  // AWS_REGION comes before AWS_DEFAULT_REGION, and both before the profile; a missing profile
  // section gives nothing, so load falls back.
  if (auto r = lookup(options, "AWS_REGION")) return r;
  if (auto r = lookup(options, "AWS_DEFAULT_REGION")) return r;
  const SharedConfigFiles files = read_files(options);
  if (auto section = files.profile(profile_name_or_default(profile_name, options))) {
    std::string region = setting(*section, "region");
    if (!region.empty()) return region;
  }
  return std::nullopt;
}

// Each call makes a new chain with its own empty cache.
std::shared_ptr<const CredentialsProvider> default_credentials_chain(std::optional<std::string> profile_name,
                                                                     std::optional<std::string> region,
                                                                     ResolverOptions options) {
  return std::make_shared<DefaultChain>(std::move(profile_name), std::move(region), std::move(options));
}

}  // namespace state::aws
