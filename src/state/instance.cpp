#include "state/instance.hpp"

#include <fcntl.h>
#include <glib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "state/os_error.hpp"

namespace state {
namespace {

constexpr const char* kNulInData = "nul byte found in provided data";
constexpr const char* kRunningExecutable = "/proc/self/exe";
// What the kernel adds to the link's text once the file is gone.
constexpr const char* kDeletedSuffix = " (deleted)";

std::optional<std::string> read_variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !g_utf8_validate(value, -1, nullptr)) return std::nullopt;
  return std::string(value);
}

// Runs in the started process before exec: only async-signal-safe calls.
void reset_signals() {
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &dfl, nullptr);  // fails harmlessly for some
}

void report_and_exit(int fd, int error) {
  (void)!::write(fd, &error, sizeof error);
  _exit(127);
}

}  // namespace

void to_json(shell::Json& json, const InitialState& state) {
  auto text_or_null = [](const std::optional<std::string>& v) { return v ? shell::Json(*v) : shell::Json(nullptr); };
  json = shell::Json::object();
  json["path"] = text_or_null(state.path);
  json["region"] = text_or_null(state.region);
  json["profile"] = text_or_null(state.profile);
}

shell::Result<std::vector<std::string>> fork_environment(const std::vector<std::string>& current,
                                                         const std::optional<std::string>& path,
                                                         const std::optional<std::string>& region,
                                                         const std::optional<std::string>& profile) {
  const std::array<std::pair<std::string_view, const std::optional<std::string>*>, 3> given{{
      {kInitialPathVar, &path},
      {kInitialRegionVar, &region},
      {kInitialProfileVar, &profile},
  }};
  for (const auto& [name, value] : given) {
    if (*value && (*value)->find('\0') != std::string::npos) {
      return shell::Result<std::vector<std::string>>::fail(kNulInData);
    }
  }
  auto replaced = [&](const std::string& entry) {
    std::string_view name = std::string_view(entry).substr(0, entry.find('='));
    for (const auto& [var, value] : given) {
      if (*value && name == var) return true;
    }
    return false;
  };
  std::vector<std::string> env;
  for (const std::string& entry : current) {
    if (!replaced(entry)) env.push_back(entry);
  }
  for (const auto& [var, value] : given) {
    if (*value) env.push_back(std::string(var) + "=" + **value);
  }
  return env;
}

shell::Result<shell::Nothing> spawn_detached(const std::string& program, const std::vector<std::string>& argv,
                                             const std::vector<std::string>& env) {
  using R = shell::Result<shell::Nothing>;
  if (program.find('\0') != std::string::npos) return R::fail(kNulInData);
  for (const auto& list : {&argv, &env}) {
    for (const std::string& s : *list) {
      if (s.find('\0') != std::string::npos) return R::fail(kNulInData);
    }
  }
  // Everything the children need is built before forking: after fork only
  // async-signal-safe calls are allowed in a multi-threaded process.
  std::vector<char*> c_argv;
  for (const std::string& s : argv) c_argv.push_back(const_cast<char*>(s.c_str()));
  c_argv.push_back(nullptr);
  std::vector<char*> c_env;
  for (const std::string& s : env) c_env.push_back(const_cast<char*>(s.c_str()));
  c_env.push_back(nullptr);

  // The write end reaches the started process and closes when exec succeeds;
  // until then it carries the error number of a failed start.
  int status_pipe[2];
  if (::pipe2(status_pipe, O_CLOEXEC) != 0) return R::fail(os_error_text(errno));

  // _Fork rather than fork: no fork handlers run, so nothing in the children can
  // wait on a lock some other thread of ours held.
  pid_t middle = ::_Fork();
  if (middle < 0) {
    int error = errno;
    ::close(status_pipe[0]);
    ::close(status_pipe[1]);
    return R::fail(os_error_text(error));
  }
  if (middle == 0) {
    ::close(status_pipe[0]);
    pid_t started = ::_Fork();
    if (started < 0) report_and_exit(status_pipe[1], errno);
    if (started == 0) {
      reset_signals();
      ::execve(program.c_str(), c_argv.data(), c_env.data());
      report_and_exit(status_pipe[1], errno);
    }
    _exit(0);  // the started process is handed to the system's reaper
  }

  ::close(status_pipe[1]);
  while (::waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
  }
  int error = 0;
  ssize_t n;
  do {
    n = ::read(status_pipe[0], &error, sizeof error);
  } while (n < 0 && errno == EINTR);
  ::close(status_pipe[0]);
  if (n == static_cast<ssize_t>(sizeof error)) return R::fail(os_error_text(error));
  return shell::Nothing{};
}

shell::Result<shell::Nothing> fork_process(const std::optional<std::string>& path,
                                           const std::optional<std::string>& region,
                                           const std::optional<std::string>& profile) {
  using R = shell::Result<shell::Nothing>;
  auto env = fork_environment(current_environment(), path, region, profile);
  if (!env) return R::fail(env.error());
  // The executable that is running, through the kernel's link to it: that is
  // still the same program after its file on disk has been replaced or removed
  // (an upgrade while it runs), when its path names another program or none.
  // The path only serves as the new process's name.
  std::error_code ec;
  std::string name = std::filesystem::read_symlink(kRunningExecutable, ec).string();
  if (ec) return R::fail(os_error_text(ec.value()));
  if (name.ends_with(kDeletedSuffix)) name.resize(name.size() - std::string_view(kDeletedSuffix).size());
  return spawn_detached(kRunningExecutable, {name}, env.value());
}

shell::Result<InitialState> get_initial_state() {
  InitialState state;
  state.path = read_variable(kInitialPathVar);
  state.region = read_variable(kInitialRegionVar);
  state.profile = read_variable(kInitialProfileVar);
  return state;
}

}  // namespace state
