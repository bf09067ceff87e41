/*
 * Checks how the state layer starts another instance of the program. fork_environment builds the
 * child's environment from the current one plus initial path, region and profile values, and
 * fork_process refuses a NUL before forking. spawn_detached starts a program that is not left as a
 * child, and get_initial_state reads the three values back from the environment as JSON.
 * waitpid(-1, WNOHANG) answering -1 is how the tests show the process has no child left to reap.
 */
#include "state/instance.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "temp_folder.hpp"

namespace {

using state_test::read_text;
using state_test::TempFolder;
using Env = std::vector<std::string>;
using Text = std::optional<std::string>;

// ---------------------------------------------------------------- fork_environment

struct EnvCase {
  const char* label;
  Env current;
  // nullopt leaves the variable as inherited; any value, even an empty one, replaces it.
  Text path, region, profile;
  Env expected;  // compared as sets
};

class ForkEnvironment : public testing::TestWithParam<EnvCase> {};

TEST_P(ForkEnvironment, SetsGivenVariablesAndKeepsTheRest) {
  const EnvCase& c = GetParam();
  auto env = state::fork_environment(c.current, c.path, c.region, c.profile);
  ASSERT_TRUE(env.ok()) << env.error();
  Env got = env.value(), expected = c.expected;
  std::sort(got.begin(), got.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(got, expected);
}

// Old initial profile and region values beside unrelated variables, so the cases can show which
// entries are replaced and which are kept.
const Env kInherited = {"HOME=/home/me", "PELLMORAN_INITIAL_PROFILE=old", "PELLMORAN_INITIAL_REGION=eu-west-1",
                        "AWS_EC2_METADATA_DISABLED=true"};

// Region "" replaces eu-west-1 with an empty value while a profile of nullopt keeps "old". Every
// entry named exactly like the path variable is dropped, duplicates included, while names that
// only share a prefix and an entry without '=' are kept.
INSTANTIATE_TEST_SUITE_P(
    Cases, ForkEnvironment,
    testing::Values(
        EnvCase{"none_given_inherits_all", kInherited, {}, {}, {}, kInherited},
        EnvCase{"given_values_set", {"HOME=/h"}, "s3", "us-east-2", "dev",
                {"HOME=/h", "PELLMORAN_INITIAL_PATH=s3", "PELLMORAN_INITIAL_REGION=us-east-2",
                 "PELLMORAN_INITIAL_PROFILE=dev"}},
        EnvCase{"given_replace_inherited_absent_stay", kInherited, "ec2", "", std::nullopt,
                {"HOME=/home/me", "PELLMORAN_INITIAL_PROFILE=old", "AWS_EC2_METADATA_DISABLED=true",
                 "PELLMORAN_INITIAL_PATH=ec2", "PELLMORAN_INITIAL_REGION="}},
        EnvCase{"values_taken_exactly", {}, "a=b c", " \xFF ", "", {"PELLMORAN_INITIAL_PATH=a=b c",
                "PELLMORAN_INITIAL_REGION= \xFF ", "PELLMORAN_INITIAL_PROFILE="}},
        EnvCase{"duplicates_and_look_alikes",
                {"PELLMORAN_INITIAL_PATH=1", "PELLMORAN_INITIAL_PATH=2", "PELLMORAN_INITIAL_PATHX=3",
                 "PELLMORAN_INITIAL_PAT=4", "NOVALUE"},
                "s3", {}, {},
                {"PELLMORAN_INITIAL_PATHX=3", "PELLMORAN_INITIAL_PAT=4", "NOVALUE", "PELLMORAN_INITIAL_PATH=s3"}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(ForkEnvironmentNul, RefusedForEveryVariable) {
  const std::string nul("a\0b", 3);
  // Each pass puts the NUL in a different one of the three values, so every variable is checked on
  // its own.
  for (int i = 0; i < 3; ++i) {
    auto env = state::fork_environment({}, i == 0 ? Text(nul) : Text(), i == 1 ? Text(nul) : Text(),
                                       i == 2 ? Text(nul) : Text());
    ASSERT_FALSE(env.ok());
    EXPECT_EQ(env.error(), "nul byte found in provided data");
  }
}

TEST(ForkProcess, NulStartsNothing) {
  auto forked = state::fork_process(std::nullopt, std::string("eu\0west", 7), std::nullopt);
  ASSERT_FALSE(forked.ok());
  EXPECT_EQ(forked.error(), "nul byte found in provided data");
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);  // no child was ever made
}

// ---------------------------------------------------------------- spawn_detached

// The file's text once it exists and `complete` accepts it; none after 30 s.
std::optional<std::string> wait_for(const std::filesystem::path& file,
                                    bool (*complete)(const std::string&) = [](const std::string&) { return true; }) {
  for (int i = 0; i < 3000; ++i) {
    if (auto text = read_text(file); text && complete(*text)) return text;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::nullopt;
}

TEST(SpawnDetached, RunsWithTheGivenEnvironmentAndLeavesNoChild) {
  TempFolder dir;
  const auto out = dir / "out";
  // The script writes a .tmp file and renames it, so wait_for never reads half a text. ${Y-unset}
  // prints "unset" only when Y is absent, showing that the child sees only the given list and no
  // inherited variable.
  const std::string script = "printf '%s|%s|%s' \"$X\" \"${Y-unset}\" \"$0\" > " + out.string() + ".tmp && mv " +
                             out.string() + ".tmp " + out.string();
  auto started = state::spawn_detached("/bin/sh", {"/bin/sh", "-c", script}, {"X=1 2"});
  ASSERT_TRUE(started.ok()) << started.error();
  EXPECT_EQ(wait_for(out), "1 2|unset|/bin/sh");
  // The started shell must not be left as a child of the test process.
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST(SpawnDetached, StartsWithDefaultSignals) {
  TempFolder dir;
  const auto out = dir / "out";
  sigset_t block, old_mask;
  sigemptyset(&block);
  sigaddset(&block, SIGUSR1);
  // SIGUSR1 is blocked and SIGPIPE ignored in the caller only while starting, so the child's
  // status shows whether spawn_detached resets both; the old state is restored right after.
  pthread_sigmask(SIG_BLOCK, &block, &old_mask);
  auto old_pipe = signal(SIGPIPE, SIG_IGN);
  // The started process reads its own status: a shell of its own could be
  // caught between a fork and an exec, with its signals blocked for a moment.
  auto started = state::spawn_detached(
      "/bin/sh", {"/bin/sh", "-c", "exec > " + out.string() + "; exec grep -E '^Sig(Blk|Ign)' /proc/self/status"},
      {"PATH=/usr/bin:/bin"});
  signal(SIGPIPE, old_pipe);
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  ASSERT_TRUE(started.ok()) << started.error();
  // Waits until both lines are written; zero masks mean no signal is blocked or ignored in the
  // started program.
  EXPECT_EQ(wait_for(out, [](const std::string& t) { return std::count(t.begin(), t.end(), '\n') == 2; }),
            "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n");
}

TEST(SpawnDetached, StartFailuresAnswerTheSystemText) {
  TempFolder dir;
  state_test::write_text(dir / "not-executable", "#!/bin/sh\n");
  // A folder given as the program answers EACCES, the same as a file without execute permission.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {(dir / "missing").string(), "No such file or directory (os error 2)"},
      {(dir / "not-executable").string(), "Permission denied (os error 13)"},
      {dir.path().string(), "Permission denied (os error 13)"},
  };
  for (const auto& [program, text] : cases) {
    auto started = state::spawn_detached(program, {program}, {});
    ASSERT_FALSE(started.ok()) << program;
    EXPECT_EQ(started.error(), text) << program;
  }
  // Failed starts must leave no child behind either.
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
}

// ---------------------------------------------------------------- get_initial_state

struct StateCase {
  const char* label;
  const char *path, *region, *profile;  // nullptr: not set
  std::string expected;
};

class GetInitialState : public testing::TestWithParam<StateCase> {};

TEST_P(GetInitialState, ReadsTheThreeVariables) {
  const StateCase& c = GetParam();
  const std::pair<const char*, const char*> vars[] = {
      {state::kInitialPathVar, c.path}, {state::kInitialRegionVar, c.region}, {state::kInitialProfileVar, c.profile}};
  for (const auto& [name, value] : vars) {
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
  for (int call = 0; call < 2; ++call) {  // reading changes nothing
    auto initial = state::get_initial_state();
    ASSERT_TRUE(initial.ok());
    EXPECT_EQ(shell::Json(initial.value()).dump(), c.expected);
  }
  // Unsets all three so later tests in the process do not see these values.
  for (const auto& [name, value] : vars) unsetenv(name);
}

// An empty value is text, not null, while a value that is not valid UTF-8 answers null, the same
// as an unset variable.
INSTANTIATE_TEST_SUITE_P(
    Cases, GetInitialState,
    testing::Values(StateCase{"none_set", nullptr, nullptr, nullptr, R"({"path":null,"region":null,"profile":null})"},
                    StateCase{"all_set", "s3", "eu-west-1", "dev",
                              R"({"path":"s3","region":"eu-west-1","profile":"dev"})"},
                    StateCase{"empty_is_text", "", nullptr, "", R"({"path":"","region":null,"profile":""})"},
                    StateCase{"not_utf8_is_null", "lambda", "\xFF\xFE", nullptr,
                              R"({"path":"lambda","region":null,"profile":null})"}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
