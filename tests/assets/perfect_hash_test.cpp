/*
 * Checks an index that gives each key of a fixed set its own slot. Generated path sets of growing
 * size, and a few near-identical keys, are built into an index, looked up again and rebuilt for
 * comparison. An empty set is valid, while a repeated key is an error.
 */
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "assets/perfect_hash.h"

namespace grix::assets {
namespace {

std::vector<std::string> asset_like_paths(std::size_t count, std::uint32_t seed) {
  std::mt19937 random(seed);
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::set<std::string> unique;
  // Counts distinct paths, so a random repeat just costs another pass and the result has exactly
  // count keys.
  while (unique.size() < count) {
    std::string hash;
    // The alphabet has 64 characters, so the remainder never reaches the terminating zero of the
    // array.
    for (int i = 0; i < 8; ++i) hash += kAlphabet[random() % 64];
    unique.insert("/assets/chunk-" + hash + (random() % 2 ? ".js" : ".css"));
  }
  return {unique.begin(), unique.end()};
}

// Every key lands on its own slot, lookups of the keys find them, and the index is the same when
// built twice.
void check_index(const std::vector<std::string>& keys) {
  // The views point into keys, which must outlive them.
  std::vector<std::string_view> views(keys.begin(), keys.end());
  auto index = build_perfect_hash(views);
  ASSERT_TRUE(index.ok()) << index.message();
  ASSERT_EQ(index->slots.size(), keys.size());
  std::set<std::size_t> used;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const std::size_t slot = index->slots[i];
    ASSERT_LT(slot, keys.size());
    // With as many keys as slots, no slot shared means none left empty.
    EXPECT_TRUE(used.insert(slot).second) << "two keys share slot " << slot;
    // Recomputes the slot from the seed and displacements alone, as a lookup would.
    EXPECT_EQ(perfect_hash_slot(keys[i], index->bucket_seed, index->displacements, keys.size()),
              slot);
  }
  auto again = build_perfect_hash(views);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->bucket_seed, index->bucket_seed);
  EXPECT_EQ(again->displacements, index->displacements);
  EXPECT_EQ(again->slots, index->slots);
}

TEST(PerfectHash, MapsEveryKeySetOntoDistinctSlots) {
  for (std::size_t count : {1u, 2u, 3u, 9u, 64u, 500u, 3000u}) {
    SCOPED_TRACE(count);
    check_index(asset_like_paths(count, static_cast<std::uint32_t>(count)));
  }
  // Keys that differ in one character only, and the empty key.
  check_index({"/a", "/b", "/c", "/aa", "/ab", "", "/index.html", "/index.htm", "/index.html/"});
}

TEST(PerfectHash, EmptyKeySetGivesAnEmptyIndex) {
  auto index = build_perfect_hash({});
  ASSERT_TRUE(index.ok());
  EXPECT_TRUE(index->displacements.empty());
  EXPECT_TRUE(index->slots.empty());
}

TEST(PerfectHash, RefusesDuplicateKeys) {
  // The two equal keys are not neighbours, so comparing adjacent input would miss them.
  const std::vector<std::string_view> keys = {"/index.html", "/a.js", "/index.html"};
  auto index = build_perfect_hash(keys);
  ASSERT_FALSE(index.ok());
  EXPECT_EQ(index.message(), "duplicate asset path: /index.html");
}

}  // namespace
}  // namespace grix::assets
