#pragma once
// The perfect hash of the embedded asset table. The table generator (tools/)
// and the look-up at run time (config/assets.cpp) both use this header, so the
// slot the generator picks for a key is the slot the program looks in.
//
// One 64-bit hash of the key picks a bucket (high half) and a position (low
// half); the bucket's displacement, chosen by the generator so that no two keys
// share a slot, is XORed into the position. Slot counts are powers of two.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace config {

// FNV-1a over the key's bytes from a seeded basis, then a 64-bit finaliser so
// both halves are well mixed.
constexpr std::uint64_t asset_key_hash(std::string_view key, std::uint64_t seed) noexcept {
  std::uint64_t h = 0xcbf29ce484222325ull ^ (seed * 0x9e3779b97f4a7c15ull);
  for (char c : key) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ull;
  }
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ull;
  h ^= h >> 33;
  return h;
}

constexpr std::size_t asset_bucket_of(std::uint64_t hash, std::size_t bucket_count) noexcept {
  return static_cast<std::size_t>((hash >> 32) % bucket_count);
}

// slot_count is a power of two.
constexpr std::size_t asset_slot_of(std::uint64_t hash, std::uint32_t displacement,
                                    std::size_t slot_count) noexcept {
  return (static_cast<std::uint32_t>(hash) ^ displacement) & (slot_count - 1);
}

// A slot that holds no entry.
inline constexpr std::uint32_t kNoAssetEntry = 0xffffffffu;

}  // namespace config
