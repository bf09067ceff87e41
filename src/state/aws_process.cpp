/*
 * Runs the credential_process command and turns its output into credentials. The command is split
 * with GLib and spawned without a shell, in a process group of its own, with standard input on
 * /dev/null and standard output on a pipe. The pipe is read until the output ends, passes 1 MiB or
 * the deadline comes, and the exit status is then awaited against the same deadline. Only a clean
 * exit with status 0 hands the output to read_output, which checks the JSON shape. On a time-out
 * or too much output the whole group is killed and reaped first.
 */
#include "state/aws_process.hpp"

#include <fcntl.h>
#include <glib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include "shell/json.hpp"
#include "state/environment.hpp"
#include "state/saturating_time.hpp"

namespace state::aws {
namespace {

using Clock = std::chrono::steady_clock;
// Cap on gathered output; the read loop stops as soon as one more read would pass it.
constexpr std::size_t kMaxOutput = 1u << 20;

// Adding 999 ms before truncating rounds up: 1500 ms gives 2 s, while 2000 ms stays 2 s.
std::chrono::seconds whole_seconds(std::chrono::milliseconds ms) {
  return std::chrono::duration_cast<std::chrono::seconds>(saturating_sum(ms, std::chrono::milliseconds(999)));
}

// Capped at 1000 ms so each poll wakes at least once a second; 0 once the deadline has passed,
// which makes poll return at once.
int remaining_ms(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1000));
}

// Kills the process group and reaps the child.
void kill_and_reap(pid_t pid) {
  ::kill(-pid, SIGKILL);
  // Sending SIGKILL to the negative pid reaches the whole group made by POSIX_SPAWN_SETPGROUP, so
  // programs the child started die too; SIGKILL cannot be caught, so the blocking wait below
  // returns.
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

std::optional<std::string> text_member(const shell::Json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

CredentialsResult read_output(const std::string& output) {
  // With exceptions off, text that is not JSON yields a discarded value instead of throwing.
  shell::Json j = shell::Json::parse(output, nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded() || !j.is_object()) {
    return CredentialsError::provider_error("credential_process printed no JSON object");
  }
  auto version = j.find("Version");
  // A Version written as 1.0 or "1" is refused; it must be the integer 1.
  if (version == j.end() || !version->is_number_integer() || version->get<long long>() != 1) {
    return CredentialsError::provider_error("credential_process output is not of Version 1");
  }
  auto key = text_member(j, "AccessKeyId");
  auto secret = text_member(j, "SecretAccessKey");
  if (!key || key->empty() || !secret || secret->empty()) {
    return CredentialsError::provider_error("credential_process output lacks AccessKeyId or SecretAccessKey");
  }
  Credentials out;
  out.access_key_id = std::move(*key);
  out.secret_access_key = Secret(std::move(*secret));
  // An absent or null SessionToken means none; an empty string is accepted and also leaves none.
  if (j.contains("SessionToken") && !j["SessionToken"].is_null()) {
    auto token = text_member(j, "SessionToken");
    if (!token) return CredentialsError::provider_error("credential_process output has a SessionToken that is not text");
    if (!token->empty()) out.session_token = Secret(std::move(*token));
  }
  if (j.contains("Expiration") && !j["Expiration"].is_null()) {
    auto expiration = text_member(j, "Expiration");
    // A non-text Expiration leaves expiry empty, so the next line refuses it just like unparsable
    // text.
    if (expiration) out.expiry = parse_aws_time(*expiration);
    if (!out.expiry) return CredentialsError::provider_error("credential_process output has an unreadable Expiration");
  }
  out.provider_name = "CredentialProcess";
  return out;
}

}  // namespace

CredentialsResult read_credential_process_output(const std::string& output) { return read_output(output); }

CredentialsResult run_credential_process(const std::string& command, std::chrono::milliseconds timeout) {
  gchar** words = nullptr;
  GError* error = nullptr;
  // g_shell_parse_argv also fails on an empty or all-blank line, so one message covers both cases.
  if (!g_shell_parse_argv(command.c_str(), nullptr, &words, &error)) {
    if (error) g_error_free(error);
    return CredentialsError::invalid_configuration("credential_process is empty or badly quoted");
  }
  std::vector<std::string> argv_text;
  // The words are copied into std::string so that the GLib vector can be freed before spawning.
  for (gchar** w = words; *w; ++w) argv_text.emplace_back(*w);
  g_strfreev(words);
  std::vector<char*> argv;
  // posix_spawnp takes char*; the pointers stay valid because argv_text is never resized after
  // this.
  for (auto& w : argv_text) argv.push_back(w.data());
  argv.push_back(nullptr);

  std::vector<std::string> env_text = current_environment();
  std::vector<char*> env;
  for (auto& entry : env_text) env.push_back(entry.data());
  env.push_back(nullptr);

  int out_pipe[2];
  // O_CLOEXEC keeps both ends out of the child except for the copy on standard output, since dup2
  // clears the flag on the copy.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) {
    return CredentialsError::provider_error(std::string("could not run credential_process: ") + std::strerror(errno));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t no_signals, default_signals;
  sigemptyset(&no_signals);
  sigemptyset(&default_signals);
  sigaddset(&default_signals, SIGPIPE);
  // The child starts with no blocked signals and with SIGPIPE at its default action, whatever this
  // process has set up.
  posix_spawnattr_setsigmask(&attr, &no_signals);
  posix_spawnattr_setsigdefault(&attr, &default_signals);
  // Group 0 puts the child in a new group whose id is its pid, which kill_and_reap relies on.
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  const int spawned = ::posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(out_pipe[1]);
  // The parent's write end is closed by now, so read sees end of output once every holder of the
  // child's stdout has closed it. posix_spawnp returns an error number rather than setting errno.
  if (spawned != 0) {
    ::close(out_pipe[0]);
    return CredentialsError::provider_error("could not run credential_process " + argv_text[0] + ": " +
                                            std::strerror(spawned));
  }

  const auto deadline = saturating_add(Clock::now(), timeout);
  std::string output;
  bool too_long = false, timed_out = false;
  char buf[16384];
  while (true) {
    pollfd p{out_pipe[0], POLLIN, 0};
    int ready = ::poll(&p, 1, remaining_ms(deadline));
    if (ready < 0 && errno == EINTR) continue;
    // A zero from poll may only mean that the one-second slice ran out; the loop gives up only
    // once the real deadline is reached.
    if (ready == 0) {
      if (Clock::now() >= deadline) {
        timed_out = true;
        break;
      }
      continue;
    }
    ssize_t n = ::read(out_pipe[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // Zero bytes means end of output; a read error other than EINTR also ends reading, and the
    // exit status then decides.
    if (n <= 0) break;  // end of output
    if (output.size() + static_cast<std::size_t>(n) > kMaxOutput) {
      too_long = true;
      break;
    }
    output.append(buf, static_cast<std::size_t>(n));
  }
  ::close(out_pipe[0]);

  int status = 0;
  // Checked with WNOHANG every 5 ms so that the same deadline bounds the wait; a child that closed
  // its output but keeps running is killed once that deadline passes.
  while (!timed_out && !too_long) {
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) break;
    if (r < 0 && errno != EINTR) break;
    if (Clock::now() >= deadline) {
      timed_out = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (timed_out || too_long) {
    kill_and_reap(pid);
    if (timed_out) return CredentialsError::timed_out(whole_seconds(timeout), "credential_process did not finish in time");
    return CredentialsError::provider_error("credential_process printed more than 1 MiB");
  }
  // Death by a signal or a non-zero status is reported without any of the output.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::string how = WIFEXITED(status) ? "exited with status " + std::to_string(WEXITSTATUS(status))
                                        : std::string("was ended by a signal");
    return CredentialsError::provider_error("credential_process " + how);
  }
  return read_output(output);
}

}  // namespace state::aws
