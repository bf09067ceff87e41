#pragma once
// Time arithmetic that stops at the ends of a clock's range instead of
// overflowing. Lifetimes and limits come from files, programs and answers we
// do not control ("expiresIn": 9223372036854775807): a sum that wrapped would
// be undefined behaviour, and a wrapped time written to a shared cache file
// would mislead every other reader of it.
#include <chrono>
#include <limits>
#include <ratio>
#include <type_traits>

namespace state {

namespace saturating_detail {

using Wide = __int128;

// `d` counted in ticks of `Duration`, exactly (no standard duration overflows 128 bits).
template <class Duration, class Rep, class Period>
constexpr Wide ticks(std::chrono::duration<Rep, Period> d) {
  static_assert(std::is_integral_v<Rep> && std::is_integral_v<typename Duration::rep>);
  using R = std::ratio_divide<Period, typename Duration::period>;
  return Wide(d.count()) * R::num / R::den;
}

template <class Duration>
constexpr Duration clamp(Wide ticks) {
  using Rep = typename Duration::rep;
  if (ticks >= Wide(std::numeric_limits<Rep>::max())) return Duration::max();
  if (ticks <= Wide(std::numeric_limits<Rep>::min())) return Duration::min();
  return Duration(Rep(ticks));
}

}  // namespace saturating_detail

// `t` moved by `d`; the clock's first or last time point where the result
// would lie outside its range.
template <class Clock, class Duration, class Rep, class Period>
constexpr std::chrono::time_point<Clock, Duration> saturating_add(std::chrono::time_point<Clock, Duration> t,
                                                                  std::chrono::duration<Rep, Period> d) {
  using namespace saturating_detail;
  return std::chrono::time_point<Clock, Duration>(
      clamp<Duration>(Wide(t.time_since_epoch().count()) + ticks<Duration>(d)));
}

template <class Clock, class Duration, class Rep, class Period>
constexpr std::chrono::time_point<Clock, Duration> saturating_sub(std::chrono::time_point<Clock, Duration> t,
                                                                  std::chrono::duration<Rep, Period> d) {
  using namespace saturating_detail;
  return std::chrono::time_point<Clock, Duration>(
      clamp<Duration>(Wide(t.time_since_epoch().count()) - ticks<Duration>(d)));
}

// The sum of two durations, held to the range of the first one's type.
template <class Duration, class Rep, class Period>
constexpr Duration saturating_sum(Duration a, std::chrono::duration<Rep, Period> b) {
  using namespace saturating_detail;
  return clamp<Duration>(Wide(a.count()) + ticks<Duration>(b));
}

}  // namespace state
