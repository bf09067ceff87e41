#pragma once
// A value or an error text. Command bodies return these; nothing throws across
// the bridge.
#include <string>
#include <utility>
#include <variant>

namespace shell {

struct Nothing {};  // the success value of a body that answers null

template <class T>
class Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
  static Result fail(std::string error) { return Result(std::in_place_index<1>, std::move(error)); }

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  const T& value() const { return std::get<0>(v_); }
  T& value() { return std::get<0>(v_); }
  const std::string& error() const { return std::get<1>(v_); }

 private:
  template <std::size_t I>
  Result(std::in_place_index_t<I> tag, auto&& x) : v_(tag, std::forward<decltype(x)>(x)) {}
  std::variant<T, std::string> v_;
};

}  // namespace shell
