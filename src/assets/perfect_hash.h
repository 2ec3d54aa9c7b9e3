// A minimal perfect hash over a fixed set of strings (hash and displace): n keys map to n distinct
// slots, and a lookup costs two hashes and one comparison whatever n is.
//
//   bucket = path_hash(key, bucket_seed) % displacements.size()
//   slot   = path_hash(key, displacements[bucket]) % n
//
// The caller stores each key at its slot and, on lookup, compares the key found there with the one
// asked for: a string that is not in the set lands on some slot whose key differs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "assets/path_hash.h"
#include "util/result.h"

namespace grix::assets {

struct PerfectHash {
  std::uint64_t bucket_seed = 0;
  std::vector<std::uint32_t> displacements;  // one per bucket; empty when there are no keys
  std::vector<std::size_t> slots;            // slots[i] is the slot of keys[i]
};

// Builds the index for `keys`. Fails with "duplicate asset path: {key}" when a key occurs twice,
// since no index can tell two equal keys apart. Deterministic: the same keys give the same index.
Result<PerfectHash> build_perfect_hash(std::span<const std::string_view> keys);

// The slot of `key` under an index built for `key_count` (> 0) keys with these parameters.
inline std::size_t perfect_hash_slot(std::string_view key, std::uint64_t bucket_seed,
                                     std::span<const std::uint32_t> displacements,
                                     std::size_t key_count) {
  const std::size_t bucket = path_hash(key, bucket_seed) % displacements.size();
  return path_hash(key, displacements[bucket]) % key_count;
}

}  // namespace grix::assets
