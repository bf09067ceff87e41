#pragma once
// The command table: one row per backend command, and the dispatch over it.
#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "lib/args.hpp"
#include "shell/ipc.hpp"
#include "shell/result.hpp"

namespace app {

enum class CommandKind {
  Sync,           // decoded and run on the calling (main) thread, answered before dispatch returns
  Async,          // run as a task on a runtime worker: short bodies that never block
  AsyncBlocking,  // run as a task on the runtime's blocking pool: file I/O, processes
};

// Decodes the call's arguments, runs the body and answers through the call's
// responder (at once, or later for a body that waits for something itself).
using CommandRun = std::function<void(shell::Invoke& call)>;

struct Command {
  std::string_view name;
  CommandKind kind;
  CommandRun run;
};

// The program's commands.
const std::vector<Command>& command_table();

// Looks the call's name up in `table` (exact bytes, case-sensitive) and runs the
// row by its kind. Returns false, leaving the call untouched, when no row has
// that name; an asynchronous call is moved into its task.
bool dispatch_command(const std::vector<Command>& table, shell::Invoke& call);

// The answer for a body's result: null for Nothing, bytes for Bytes, JSON otherwise.
template <class R>
shell::Answer to_answer(shell::Result<R> result) {
  if (!result) return shell::Answer::fail(result.error());
  if constexpr (std::is_same_v<R, shell::Nothing>) {
    return shell::Answer::ok(nullptr);
  } else if constexpr (std::is_same_v<R, shell::Bytes>) {
    return shell::Answer::raw(std::move(result.value()));
  } else {
    return shell::Answer::ok(shell::Json(std::move(result.value())));
  }
}

namespace detail {

// Decodes every parameter in order; the first failure stops the rest.
template <class... S, std::size_t... I>
shell::Result<std::tuple<S...>> decode_all(shell::Invoke& call, std::index_sequence<I...>,
                                           const arg::Spec<S>&... specs) {
  std::tuple<std::optional<S>...> values;
  std::string error;
  auto decode_one = [&](auto& slot, const auto& spec) {
    auto r = decode_arg(call, spec);
    if (!r) {
      error = r.error();
      return false;
    }
    slot.emplace(std::move(r.value()));
    return true;
  };
  (void)decode_one;  // unused for a body without arguments
  const bool decoded = (decode_one(std::get<I>(values), specs) && ...);
  if (!decoded) return shell::Result<std::tuple<S...>>::fail(std::move(error));
  return std::tuple<S...>(std::move(*std::get<I>(values))...);
}

template <class Fn, class... S, std::size_t... I>
shell::Answer decode_and_call(shell::Invoke& call, const Fn& fn, std::index_sequence<I...> seq,
                              const arg::Spec<S>&... specs) {
  auto values = decode_all(call, seq, specs...);
  if (!values) return shell::Answer::fail(values.error());
  return to_answer(std::apply(fn, std::move(values.value())));
}

}  // namespace detail

// A row's `run` for a plain body: decodes the arguments with `specs`, in this
// order, calls `fn` with them and answers its shell::Result.
template <class Fn, class... S>
CommandRun typed(Fn fn, arg::Spec<S>... specs) {
  return [fn, specs...](shell::Invoke& call) {
    call.responder.send(detail::decode_and_call(call, fn, std::index_sequence_for<S...>{}, specs...));
  };
}

// A row's `run` for a body that answers later by itself: decodes like `typed`,
// then calls `fn` with the values and, last, a reply callback. `fn` declares it
// as std::function<void(shell::Result<R>)> (state::Reply<R>); the result is
// answered as by `typed`. The body is not run when decoding fails.
template <class Fn, class... S>
CommandRun typed_later(Fn fn, arg::Spec<S>... specs) {
  return [fn, specs...](shell::Invoke& call) {
    auto values = detail::decode_all(call, std::index_sequence_for<S...>{}, specs...);
    if (!values) return call.responder.send(shell::Answer::fail(values.error()));
    auto reply = [responder = call.responder](auto result) { responder.send(to_answer(std::move(result))); };
    std::apply([&](auto&&... v) { fn(std::move(v)..., reply); }, std::move(values.value()));
  };
}

}  // namespace app
