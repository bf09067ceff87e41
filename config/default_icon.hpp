#pragma once
// The default window icon: the emblem at 32 x 32, straight RGBA, 8 bits per
// channel, rows from the top. Made at build time from config/icons/32x32.rgba.
#include <cstddef>
#include <cstdint>

namespace config {

inline constexpr std::uint32_t kDefaultIconSize = 32;
inline constexpr std::size_t kDefaultIconBytes = kDefaultIconSize * kDefaultIconSize * 4;
extern const std::uint8_t kDefaultIconRgba[kDefaultIconBytes];

}  // namespace config
