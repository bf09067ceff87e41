// The command table.
//
// Adding a command: write its body in src/state as a plain function with typed
// parameters that returns shell::Result<T>, include its header here and add one
// row to the table, e.g.
//
//   {"save_file", CommandKind::AsyncBlocking, typed(state::save_file, arg::text("path"), arg::bytes("data"))},
//
// The decoders (arg::text, arg::optional_text, arg::boolean, arg::text_map,
// arg::bytes; see lib/args.hpp) follow the body's parameters in order: that is
// the decoding order, and the first failure is the call's answer. A body that
// must answer later by itself can be any callable taking shell::Invoke&, or a
// function whose last parameter is a reply callback, wrapped with typed_later;
// arg::managed_config() and arg::app_handle() hand it what the shell supplies.
#include "lib/commands.hpp"

#include <cstdio>
#include <exception>

#include "shell/runtime.hpp"
#include "state/files.hpp"
#include "state/instance.hpp"
#include "state/os_commands.hpp"
#include "state/profiles.hpp"
#include "state/session.hpp"

namespace app {

const std::vector<Command>& command_table() {
  static const std::vector<Command> table = {
      {"get_os", CommandKind::Sync, typed(state::get_os)},
      {"set_back_button_intercept", CommandKind::Sync,
       typed(state::set_back_button_intercept, arg::boolean("enabled"))},
      {"get_default_download_directory", CommandKind::Sync, typed(state::get_default_download_directory)},
      {"get_android_download_directory", CommandKind::Sync, typed(state::get_android_download_directory)},
      {"get_initial_state", CommandKind::Sync, typed(state::get_initial_state)},
      {"list_profiles", CommandKind::Sync, typed(state::list_profiles)},
      {"get_all_profiles", CommandKind::Sync, typed(state::get_all_profiles)},
      {"save_profile", CommandKind::Sync,
       typed(state::save_profile, arg::text("name"), arg::text_map("properties"))},
      {"fork_process", CommandKind::Sync,
       typed(state::fork_process, arg::optional_text("path"), arg::optional_text("region"),
             arg::optional_text("profile"))},
      {"save_file", CommandKind::AsyncBlocking, typed(state::save_file, arg::text("path"), arg::payload("data"))},
      {"file_exists", CommandKind::AsyncBlocking, typed(state::file_exists, arg::text("path"))},
      {"open_folder", CommandKind::AsyncBlocking, typed(state::open_folder, arg::text("path"))},
      {"open_file", CommandKind::AsyncBlocking, typed(state::open_file, arg::text("path"))},
      {"authenticate", CommandKind::Async,
       typed_later(state::authenticate_command, arg::auth_payload("payload"), arg::managed_config(),
                   arg::app_handle())},
      {"get_credentials", CommandKind::Async, typed_later(state::get_credentials, arg::managed_config())},
  };
  return table;
}

namespace {

void run_guarded(const CommandRun& run, shell::Invoke& call) {
  try {
    run(call);
  } catch (...) {
    // Bodies report failures as values; should one throw anyway, the call's
    // responder rejects it when its last copy goes away.
    std::fputs("pellmoran-aws: a command ended with an exception\n", stderr);
  }
}

}  // namespace

bool dispatch_command(const std::vector<Command>& table, shell::Invoke& call) {
  const Command* row = nullptr;
  for (const auto& c : table) {
    if (c.name == call.command) {
      row = &c;
      break;
    }
  }
  if (!row) return false;

  switch (row->kind) {
    case CommandKind::Sync:
      run_guarded(row->run, call);
      break;
    case CommandKind::Async:
      shell::Runtime::global().spawn([run = row->run, call = std::move(call)]() mutable { run_guarded(run, call); });
      break;
    case CommandKind::AsyncBlocking:
      shell::Runtime::global().spawn_blocking(
          [run = row->run, call = std::move(call)]() mutable { run_guarded(run, call); });
      break;
  }
  return true;
}

}  // namespace app
