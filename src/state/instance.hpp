#pragma once
// Starting a second, independent instance of the program, and the initial state
// such an instance reads back.
//
// The new instance runs the same executable without arguments; the service,
// region and profile travel in the environment variables below.
#include <optional>
#include <string>
#include <vector>

#include "shell/json.hpp"
#include "shell/result.hpp"
#include "state/environment.hpp"

namespace state {

inline constexpr const char* kInitialPathVar = "PELLMORAN_INITIAL_PATH";
inline constexpr const char* kInitialRegionVar = "PELLMORAN_INITIAL_REGION";
inline constexpr const char* kInitialProfileVar = "PELLMORAN_INITIAL_PROFILE";

// What a forked instance starts with; each value is a text or absent (null).
struct InitialState {
  std::optional<std::string> path;
  std::optional<std::string> region;
  std::optional<std::string> profile;
};

// {"path": ..., "region": ..., "profile": ...} in that order, null for absent values.
void to_json(shell::Json& json, const InitialState& state);

// Starts the running executable again (/proc/self/exe itself, so that a file
// replaced on disk since start-up does not matter), without arguments, with
// the current environment plus the variables whose values are given (an empty
// text sets an empty variable; an absent one leaves whatever the current process
// has). Not waited for; the new process is not our child and leaves no zombie.
// A NUL in a value answers "nul byte found in provided data" and starts nothing.
shell::Result<shell::Nothing> fork_process(const std::optional<std::string>& path,
                                           const std::optional<std::string>& region,
                                           const std::optional<std::string>& profile);

// The environment a forked instance receives: `current` ("NAME=value" entries)
// with every entry of a given variable replaced by the given value. Fails with
// "nul byte found in provided data" when a given value holds a NUL.
shell::Result<std::vector<std::string>> fork_environment(const std::vector<std::string>& current,
                                                         const std::optional<std::string>& path,
                                                         const std::optional<std::string>& region,
                                                         const std::optional<std::string>& profile);

// Reads the three variables from the current environment; a variable that is
// not set, or whose value is not valid UTF-8, gives an absent value. Never fails.
shell::Result<InitialState> get_initial_state();

// Starts `program` (a full path) with `argv` and the environment `env`
// ("NAME=value" entries) as a detached process: started through an intermediate
// child that exits at once, so the started process is reparented and reaped by
// the system, never left as our zombie. The inherited current folder and standard
// handles stay; the signal mask and ignored signals are reset to the defaults.
// Answers once the program has been executed, or the system error text when it
// could not be started.
shell::Result<shell::Nothing> spawn_detached(const std::string& program, const std::vector<std::string>& argv,
                                             const std::vector<std::string>& env);

}  // namespace state
