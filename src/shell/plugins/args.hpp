/*
 * Turns the named arguments of a facility call into typed values without throwing. Each reader
 * gives nullopt or nullptr when a key is absent, null or of another type, and the handler then
 * rejects with the text built by missing(). member is the shared lookup that the typed readers
 * build on.
 */
#pragma once
// Reading a facility call's named arguments without throwing.
#include <optional>
#include <string>

#include "shell/ipc.hpp"

namespace shell::plugins {

// The JSON object of named arguments; an empty object for anything else.
inline const Json& args_of(const Invoke& call) {
  // Static, so the reference returned for a call without an argument object outlives that call.
  static const Json empty = Json::object();
  const Json* a = call.args();
  return a && a->is_object() ? *a : empty;
}

// A key holding null counts as absent, so {"ext": null} reads the same as no "ext" at all.
inline const Json* member(const Json& obj, const char* key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  return it == obj.end() || it->is_null() ? nullptr : &*it;
}

inline std::optional<std::string> string_arg(const Json& obj, const char* key) {
  const Json* v = member(obj, key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

inline std::optional<bool> bool_arg(const Json& obj, const char* key) {
  const Json* v = member(obj, key);
  if (!v || !v->is_boolean()) return std::nullopt;
  return v->get<bool>();
}

// A non-negative integer (ids, counts, milliseconds).
inline std::optional<std::uint64_t> uint_arg(const Json& obj, const char* key) {
  const Json* v = member(obj, key);
  if (!v) return std::nullopt;
  if (v->is_number_unsigned()) return v->get<std::uint64_t>();
  // Signed integers are accepted only when non-negative, so -1 gives nullopt.
  if (v->is_number_integer() && v->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v->get<std::int64_t>());
  if (v->is_number_float()) {
    double d = v->get<double>();
    // A float is accepted only when it is a whole number inside the bound, which also keeps the
    // cast defined: 5.0 gives 5, while 5.5 and -1.0 give nullopt.
    if (d >= 0 && d <= 9007199254740991.0 && d == static_cast<double>(static_cast<std::uint64_t>(d)))
      return static_cast<std::uint64_t>(d);
  }
  return std::nullopt;
}

// `key` is the command and `name` the argument: missing("listen", "event") gives "invalid args
// `event` for command listen: a value is missing or has the wrong type".
inline std::string missing(const std::string& key, const char* name) {
  return "invalid args `" + std::string(name) + "` for command " + key + ": a value is missing or has the wrong type";
}

}  // namespace shell::plugins
