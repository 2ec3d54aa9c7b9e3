#include "assets/perfect_hash.h"

#include <algorithm>
#include <numeric>
#include <string>
#include <unordered_set>

namespace grix::assets {
namespace {

// Per-bucket displacement attempts before the whole build starts over with another bucket seed.
// With one bucket per key the largest buckets hold a handful of keys and settle within a few
// hundred tries; the cap only bounds a pathological seed.
constexpr std::uint32_t kMaxDisplacement = 1u << 16;
// Distinct keys succeed with the first seed or nearly so; the cap turns a hash fault into an error
// instead of an endless build.
constexpr std::uint64_t kMaxBucketSeeds = 1024;

bool try_seed(std::span<const std::string_view> keys, std::uint64_t bucket_seed, PerfectHash& out) {
  const std::size_t n = keys.size();
  const std::size_t bucket_count = n;
  std::vector<std::vector<std::size_t>> buckets(bucket_count);
  for (std::size_t i = 0; i < n; ++i) {
    buckets[path_hash(keys[i], bucket_seed) % bucket_count].push_back(i);
  }
  // Largest buckets first, while most slots are still free.
  std::vector<std::size_t> order(bucket_count);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return buckets[a].size() > buckets[b].size();
  });

  std::vector<bool> taken(n, false);
  std::vector<std::uint32_t> displacements(bucket_count, 0);
  std::vector<std::size_t> slots(n, 0);
  std::vector<std::size_t> trial;
  for (std::size_t b : order) {
    const auto& members = buckets[b];
    if (members.empty()) break;  // sorted: every later bucket is empty too
    bool placed = false;
    for (std::uint32_t d = 1; d < kMaxDisplacement && !placed; ++d) {
      trial.clear();
      bool fits = true;
      for (std::size_t key : members) {
        const std::size_t slot = path_hash(keys[key], d) % n;
        if (taken[slot] || std::find(trial.begin(), trial.end(), slot) != trial.end()) {
          fits = false;
          break;
        }
        trial.push_back(slot);
      }
      if (!fits) continue;
      for (std::size_t k = 0; k < members.size(); ++k) {
        taken[trial[k]] = true;
        slots[members[k]] = trial[k];
      }
      displacements[b] = d;
      placed = true;
    }
    if (!placed) return false;
  }
  out.bucket_seed = bucket_seed;
  out.displacements = std::move(displacements);
  out.slots = std::move(slots);
  return true;
}

}  // namespace

Result<PerfectHash> build_perfect_hash(std::span<const std::string_view> keys) {
  std::unordered_set<std::string_view> seen;
  for (std::string_view key : keys) {
    if (!seen.insert(key).second) return make_error("duplicate asset path: " + std::string(key));
  }
  PerfectHash index;
  if (keys.empty()) return index;
  for (std::uint64_t seed = 0; seed < kMaxBucketSeeds; ++seed) {
    if (try_seed(keys, seed, index)) return index;
  }
  return make_error("could not build a perfect hash over the asset paths");
}

}  // namespace grix::assets
