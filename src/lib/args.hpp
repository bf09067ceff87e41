#pragma once
// Decoding the named arguments of a command call.
//
// Each argument is described by a decoder (`arg::text("path")`, ...) and is
// decoded from the call's JSON object by its exact key. Keys that no decoder
// names are ignored. A failure is answered as
//   invalid args `KEY` for command `NAME`: INNER
// where INNER is one of
//   command NAME expected a value for key KEY but the IPC call used a bytes payload
//   command NAME missing required key KEY
//   invalid type: FOUND, expected EXPECTED
//   invalid value: FOUND, expected EXPECTED      (a number outside the accepted range)
// FOUND names the JSON type that was found:
//   null, boolean `true`, integer `5`, floating point `1.5`, string, array, object
// (the contents of a string are never repeated, since a misplaced argument may
// hold a secret), and EXPECTED the type the decoder wanted:
//   a string, a boolean, an object of strings, an array of bytes,
//   a byte (an integer from 0 to 255)
// Inside an object of strings a member of another type gives, for example,
//   invalid type: integer `5`, expected a string
// An AuthPayload names the field at fault:
//   missing field `region`
//   field `region`: invalid type: integer `5`, expected a string
// A call whose JSON is not an object has no keys.
//
// Some parameters are not arguments of the page but come from the shell: the
// managed SharedConfig (`arg::managed_config`) and the application handle
// (`arg::app_handle`). Their decoders read the call itself; the page cannot
// set them.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "shell/app.hpp"
#include "shell/ipc.hpp"
#include "shell/json.hpp"
#include "shell/result.hpp"
#include "state/session.hpp"
#include "state/shared_config.hpp"

namespace app {

using TextMap = std::map<std::string, std::string>;

namespace arg {

// How to decode one argument. `read` turns a present value (not null, for an
// optional argument) into T, or fails with the inner message. For an optional
// argument T is std::optional<U> and an absent one decodes as T{}.
template <class T>
struct Spec {
  using type = T;
  std::string_view key;
  bool optional = false;
  shell::Result<T> (*read)(const shell::Json& value) = nullptr;
  // Set for a value the shell supplies: taken from the call instead of its
  // arguments; a failure is the call's answer as it is, unwrapped.
  shell::Result<T> (*supply)(const shell::Invoke& call) = nullptr;
  // Set where the value may be moved out of the call instead of copied (a
  // call's arguments are decoded once), and where it may stand for bytes kept
  // in the call's shared memory (Invoke::shared): bytes.
  shell::Result<T> (*take)(shell::Invoke& call, shell::Json& value) = nullptr;
};

Spec<std::string> text(std::string_view key);
Spec<std::optional<std::string>> optional_text(std::string_view key);
Spec<bool> boolean(std::string_view key);
Spec<TextMap> text_map(std::string_view key);
// Bytes: a binary value (the page sent an ArrayBuffer or a typed array; see
// shell/webview_protocol.hpp), or an array of integers 0 to 255.
Spec<shell::Bytes> bytes(std::string_view key);
// The same, left in the call's shared memory when it came that way (a file
// the command can read or copy from) instead of copied out.
Spec<shell::Payload> payload(std::string_view key);
Spec<state::AuthPayload> auth_payload(std::string_view key);

// The SharedConfig registered with the shell; a call without it answers
//   state not managed for field `config` on command `NAME`. You must call `.manage()` before using this command
Spec<state::SharedConfig> managed_config();
// The application that received the call (an empty handle for a call built by hand).
Spec<shell::AppHandle> app_handle();

// "invalid type: FOUND, expected EXPECTED", for readers of further types.
std::string invalid_type(const shell::Json& found, std::string_view expected);
// "invalid value: FOUND, expected EXPECTED".
std::string invalid_value(const shell::Json& found, std::string_view expected);

}  // namespace arg

// "invalid args `KEY` for command `NAME`: INNER"
std::string wrap_arg_error(std::string_view command, std::string_view key, std::string_view inner);

// The value of `key` in the call's arguments: nullptr when an optional argument
// is missing or null; the wrapped error for a bytes payload or a missing
// required key.
shell::Result<const shell::Json*> find_arg(std::string_view command, const shell::InvokeBody& body,
                                           std::string_view key, bool optional);

template <class T>
shell::Result<T> decode_arg(std::string_view command, const shell::InvokeBody& body, const arg::Spec<T>& spec) {
  auto found = find_arg(command, body, spec.key, spec.optional);
  if (!found) return shell::Result<T>::fail(found.error());
  if (!found.value()) return T{};
  auto value = spec.read(*found.value());
  if (!value) return shell::Result<T>::fail(wrap_arg_error(command, spec.key, value.error()));
  return value;
}

// Decodes one parameter of the call: an argument, or a value the shell supplies.
template <class T>
shell::Result<T> decode_arg(shell::Invoke& call, const arg::Spec<T>& spec) {
  if (spec.supply) return spec.supply(call);
  if (!spec.take) return decode_arg(call.command, std::as_const(call.body), spec);
  auto found = find_arg(call.command, std::as_const(call.body), spec.key, spec.optional);
  if (!found) return shell::Result<T>::fail(found.error());
  if (!found.value()) return T{};
  // The value lives in the call, which is the decoder's to change: its bytes move out.
  auto value = spec.take(call, const_cast<shell::Json&>(*found.value()));
  if (!value) return shell::Result<T>::fail(wrap_arg_error(call.command, spec.key, value.error()));
  return value;
}

}  // namespace app
