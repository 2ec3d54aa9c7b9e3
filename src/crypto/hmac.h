// Keyed hashes: the MAC of the database file and the hashes of note tags.
#pragma once

#include <array>
#include <string>
#include <vector>

#include <openssl/types.h>

#include "crypto/secret.h"

namespace grix::crypto {

using Mac = std::array<std::uint8_t, 32>;

Mac hmac_sha256(KeyView key, ByteView data);

// HMAC-SHA256 fed in pieces, for data too large to hold in memory at once.
class HmacSha256 {
 public:
  explicit HmacSha256(KeyView key);
  HmacSha256(const HmacSha256&) = delete;
  HmacSha256& operator=(const HmacSha256&) = delete;
  ~HmacSha256();
  void update(ByteView data);
  Mac finish();

 private:
  EVP_MAC_CTX* ctx_;
};

// Equal only when both have the same length and bytes; the time taken does not depend on where
// they differ.
bool mac_equal(ByteView a, ByteView b);

// One lowercase-hex HMAC-SHA256 (under the index key) per tag, in order, duplicates included.
std::vector<std::string> hash_tags(KeyView index_key, const std::vector<std::string>& tags);

// The compact JSON text of a tag-hash list: ["h1","h2"] without spaces; "[]" when empty.
std::string tag_hashes_json(const std::vector<std::string>& hashes);

}  // namespace grix::crypto
