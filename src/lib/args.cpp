/*
 * Turns the JSON values of a command call into typed parameters, and shapes each decoding failure
 * into the messages listed in lib/args.hpp. Each arg:: factory pairs a key with private readers: a
 * `read` reader inspects a const value, a `take` reader may move bytes out of the call or point
 * into its shared memory, and a `supply` reader ignores the arguments and fetches state from the
 * shell. find_arg locates the value first, and wrap_arg_error adds the key and the command name.
 * The readers produce only the inner message, built by invalid_type or invalid_value on top of
 * describe.
 */
#include "lib/args.hpp"

namespace app {
namespace {

using shell::Json;

// Serves both as the expected value when a byte number is out of range and as the expected type
// when an array item is not a number.
constexpr std::string_view kByte = "a byte (an integer from 0 to 255)";

// Numbers are printed with dump, so an integer 5 gives "integer `5`" and 1.5 gives "floating point
// `1.5`"; strings, arrays and objects are named by type only.
std::string describe(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return v.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_unsigned:
    case Json::value_t::number_integer:
      return "integer `" + v.dump() + "`";
    case Json::value_t::number_float:
      return "floating point `" + v.dump() + "`";
    case Json::value_t::string:
      return "string";
    case Json::value_t::array:
      return "array";
    case Json::value_t::object:
      return "object";
    case Json::value_t::binary:
      return "bytes";
    case Json::value_t::discarded:
      break;
  }
  return "unknown value";
}

shell::Result<std::string> read_text(const Json& v) {
  if (!v.is_string()) return shell::Result<std::string>::fail(arg::invalid_type(v, "a string"));
  return v.get<std::string>();
}

// Only reached for a present, non-null value, because find_arg returns nullptr for a missing or
// null optional argument; so it never yields an empty optional itself.
shell::Result<std::optional<std::string>> read_optional_text(const Json& v) {
  if (!v.is_string()) return shell::Result<std::optional<std::string>>::fail(arg::invalid_type(v, "a string"));
  return std::optional<std::string>(v.get<std::string>());
}

shell::Result<bool> read_boolean(const Json& v) {
  if (!v.is_boolean()) return shell::Result<bool>::fail(arg::invalid_type(v, "a boolean"));
  return v.get<bool>();
}

shell::Result<TextMap> read_text_map(const Json& v) {
  if (!v.is_object()) return shell::Result<TextMap>::fail(arg::invalid_type(v, "an object of strings"));
  TextMap out;
  for (const auto& [key, member] : v.items()) {
    if (!member.is_string()) return shell::Result<TextMap>::fail(arg::invalid_type(member, "a string"));
    out.insert_or_assign(key, member.get<std::string>());
  }
  return out;
}

shell::Result<shell::Bytes> read_bytes(const Json& v) {
  // A binary value with a subtype is not taken here: it falls through to the array check and fails
  // as "an array of bytes". Only take_payload resolves shared memory.
  if (v.is_binary() && !v.get_binary().has_subtype()) return shell::Bytes(v.get_binary());
  if (!v.is_array()) return shell::Result<shell::Bytes>::fail(arg::invalid_type(v, "an array of bytes"));
  shell::Bytes out;
  out.reserve(v.size());
  for (const auto& item : v) {
    // Either branch rejects anything outside 0 to 255, such as 256 or -1; a float such as 1.0
    // reaches the else branch as an invalid type.
    if (item.is_number_unsigned()) {
      auto n = item.get<std::uint64_t>();
      if (n > 255) return shell::Result<shell::Bytes>::fail(arg::invalid_value(item, kByte));
      out.push_back(static_cast<std::uint8_t>(n));
    } else if (item.is_number_integer()) {  // a negative integer
      auto n = item.get<std::int64_t>();
      if (n < 0 || n > 255) return shell::Result<shell::Bytes>::fail(arg::invalid_value(item, kByte));
      out.push_back(static_cast<std::uint8_t>(n));
    } else {
      return shell::Result<shell::Bytes>::fail(arg::invalid_type(item, kByte));
    }
  }
  return out;
}

constexpr std::string_view kSharedGone = "the bytes of the call could not be read";

// A binary value: its own bytes, or (with a subtype) a run of the call's shared memory.
shell::Result<shell::Payload> take_payload(shell::Invoke& call, Json& v) {
  using R = shell::Result<shell::Payload>;
  // A plain array of integers is decoded element by element into owned bytes.
  if (!v.is_binary()) {
    auto bytes = read_bytes(v);
    if (!bytes) return R::fail(bytes.error());
    return shell::Payload(std::move(bytes.value()));
  }
  auto& binary = v.get_binary();
  // The subtype is an index into call.shared; for example, subtype 2 with only two shared buffers
  // fails with kSharedGone.
  if (binary.has_subtype()) {
    const auto index = binary.subtype();
    if (index >= call.shared.size()) return R::fail(std::string(kSharedGone));
    return shell::Payload(call.shared[index]);
  }
  // The storage moves out without a copy, and the argument is then set to null, so the call no
  // longer holds the moved-from binary.
  shell::Bytes out = std::move(static_cast<shell::Bytes&>(binary));
  v = nullptr;
  return shell::Payload(std::move(out));
}

// A Bytes parameter needs owned bytes, so a shared-memory payload is copied out here; a copy that
// yields nothing gives the same error as a bad index.
shell::Result<shell::Bytes> take_bytes(shell::Invoke& call, Json& v) {
  auto payload = take_payload(call, v);
  if (!payload) return shell::Result<shell::Bytes>::fail(payload.error());
  if (auto* bytes = std::get_if<shell::Bytes>(&payload.value())) return std::move(*bytes);
  auto copied = std::get<shell::SharedBytes>(payload.value()).copy();
  if (!copied) return shell::Result<shell::Bytes>::fail(std::string(kSharedGone));
  return std::move(*copied);
}

// The const path can never reach shared memory, so it always yields owned bytes.
shell::Result<shell::Payload> read_payload(const Json& v) {
  auto bytes = read_bytes(v);
  if (!bytes) return shell::Result<shell::Payload>::fail(bytes.error());
  return shell::Payload(std::move(bytes.value()));
}

// One field of an AuthPayload: the text, or nothing for null.
shell::Result<std::optional<std::string>> payload_field(const std::string& key, const Json& member, bool required) {
  using R = shell::Result<std::optional<std::string>>;
  // Optional fields take null as absent, but region is required, so "region": null gives "field
  // `region`: invalid type: null, expected a string".
  if (member.is_null() && !required) return std::optional<std::string>();
  if (!member.is_string()) return R::fail("field `" + key + "`: " + arg::invalid_type(member, "a string"));
  return std::optional<std::string>(member.get<std::string>());
}

// The members are read in the order in which they stand; unknown ones are
// ignored, and a missing `region` is reported after all the others.
shell::Result<state::AuthPayload> read_auth_payload(const Json& v) {
  using R = shell::Result<state::AuthPayload>;
  if (!v.is_object()) return R::fail(arg::invalid_type(v, "struct AuthPayload"));
  state::AuthPayload payload;
  bool has_region = false;
  for (const auto& [key, member] : v.items()) {
    std::optional<std::string>* text = nullptr;
    std::optional<state::Secret>* secret = nullptr;
    if (key == "auth_type") text = &payload.auth_type;
    else if (key == "profile") text = &payload.profile;
    else if (key == "access_key_id") text = &payload.access_key_id;
    else if (key == "secret_access_key") secret = &payload.secret_access_key;
    else if (key == "session_token") secret = &payload.session_token;
    else if (key != "region") continue;

    // Only reached for the six known keys, so the values of unknown keys are never checked.
    auto value = payload_field(key, member, key == "region");
    if (!value) return R::fail(value.error());
    if (key == "region") {
      // Dereferencing is sound here because a required field either fails or holds text.
      payload.region = std::move(*value.value());
      has_region = true;
    } else if (text) {
      *text = std::move(value.value());
    } else if (value.value()) {
      *secret = state::Secret(std::move(*value.value()));
    } else {
      // An explicit null clears a secret that an earlier member may have set.
      secret->reset();
    }
  }
  // Checked after the loop, so a type error in any present field is reported before a missing
  // region.
  if (!has_region) return R::fail("missing field `region`");
  return payload;
}

// Copies the SharedConfig registered with manage; a call without an app or without that state
// fails with the documented message.
shell::Result<state::SharedConfig> supply_config(const shell::Invoke& call) {
  if (call.app) {
    if (auto config = shell::AppHandle(call.app).state<state::SharedConfig>()) return *config;
  }
  return shell::Result<state::SharedConfig>::fail("state not managed for field `config` on command `" + call.command +
                                                  "`. You must call `.manage()` before using this command");
}

// There is no check: a call without an app yields an empty handle.
shell::Result<shell::AppHandle> supply_app(const shell::Invoke& call) { return shell::AppHandle(call.app); }

}  // namespace

namespace arg {

// Only optional_text is marked optional; for the others, a present null reaches the reader and
// fails as "invalid type: null".
Spec<std::string> text(std::string_view key) { return {key, false, &read_text}; }
Spec<std::optional<std::string>> optional_text(std::string_view key) { return {key, true, &read_optional_text}; }
Spec<bool> boolean(std::string_view key) { return {key, false, &read_boolean}; }
Spec<TextMap> text_map(std::string_view key) { return {key, false, &read_text_map}; }
// With `take` set, decode_arg on the call moves or shares the bytes; `read` still serves the const
// overload.
Spec<shell::Bytes> bytes(std::string_view key) { return {key, false, &read_bytes, nullptr, &take_bytes}; }
Spec<shell::Payload> payload(std::string_view key) { return {key, false, &read_payload, nullptr, &take_payload}; }
Spec<state::AuthPayload> auth_payload(std::string_view key) { return {key, false, &read_auth_payload}; }
// Without `read`, these specs rely on decode_arg checking `supply` first, and its result is
// returned unwrapped.
Spec<state::SharedConfig> managed_config() { return {"config", false, nullptr, &supply_config}; }
Spec<shell::AppHandle> app_handle() { return {"app", false, nullptr, &supply_app}; }

std::string invalid_type(const Json& found, std::string_view expected) {
  return "invalid type: " + describe(found) + ", expected " + std::string(expected);
}

std::string invalid_value(const Json& found, std::string_view expected) {
  return "invalid value: " + describe(found) + ", expected " + std::string(expected);
}

}  // namespace arg

std::string wrap_arg_error(std::string_view command, std::string_view key, std::string_view inner) {
  std::string out = "invalid args `";
  out.append(key).append("` for command `").append(command).append("`: ").append(inner);
  return out;
}

shell::Result<const Json*> find_arg(std::string_view command, const shell::InvokeBody& body, std::string_view key,
                                    bool optional) {
  using R = shell::Result<const Json*>;
  // A raw bytes body has no keys, so even an optional argument fails here rather than decoding as
  // absent.
  const Json* args = std::get_if<Json>(&body);
  if (!args) {
    std::string inner = "command ";
    inner.append(command).append(" expected a value for key ").append(key).append(
        " but the IPC call used a bytes payload");
    return R::fail(wrap_arg_error(command, key, inner));
  }
  const Json* value = nullptr;
  // A non-object body leaves value null, so every key counts as missing.
  if (args->is_object()) {
    auto it = args->find(std::string(key));
    if (it != args->end()) value = &*it;
  }
  if (!value) {
    if (optional) return static_cast<const Json*>(nullptr);
    std::string inner = "command ";
    inner.append(command).append(" missing required key ").append(key);
    return R::fail(wrap_arg_error(command, key, inner));
  }
  if (optional && value->is_null()) return static_cast<const Json*>(nullptr);
  return value;
}

}  // namespace app
