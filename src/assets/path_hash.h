// The hash behind the embedded asset table's perfect-hash index. It is shared by the build-time
// generator and the run-time lookup, so both must see exactly this definition.
#pragma once

#include <cstdint>
#include <string_view>

namespace grix::assets {

// A 64-bit hash of `path` under `seed`: FNV-1a over the bytes, started from a seed-dependent
// offset, then the splitmix64 finaliser, because the index reduces the value modulo small table
// sizes and FNV's low bits alone mix poorly. Deterministic across builds and platforms.
constexpr std::uint64_t path_hash(std::string_view path, std::uint64_t seed) {
  std::uint64_t h = 0xcbf29ce484222325ULL ^ (seed * 0x9e3779b97f4a7c15ULL);
  for (char c : path) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ULL;
  }
  h ^= h >> 30;
  h *= 0xbf58476d1ce4e5b9ULL;
  h ^= h >> 27;
  h *= 0x94d049bb133111ebULL;
  h ^= h >> 31;
  return h;
}

}  // namespace grix::assets
