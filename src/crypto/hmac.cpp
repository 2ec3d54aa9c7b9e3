#include "crypto/hmac.h"

#include <openssl/crypto.h>
#include <openssl/hmac.h>

#include "util/fatal.h"

namespace grix::crypto {

Mac hmac_sha256(KeyView key, ByteView data) {
  Mac out{};
  unsigned int len = 0;
  if (HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), data.data(), data.size(), out.data(), &len) ==
          nullptr ||
      len != out.size()) {
    fatal("HMAC-SHA256 failed");
  }
  return out;
}

bool mac_equal(ByteView a, ByteView b) {
  if (a.size() != b.size()) return false;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::vector<std::string> hash_tags(KeyView index_key, const std::vector<std::string>& tags) {
  std::vector<std::string> out;
  out.reserve(tags.size());
  for (const auto& tag : tags) out.push_back(to_hex(hmac_sha256(index_key, as_bytes(tag))));
  return out;
}

std::string tag_hashes_json(const std::vector<std::string>& hashes) {
  std::string out = "[";
  for (std::size_t i = 0; i < hashes.size(); ++i) {
    if (i > 0) out += ',';
    out += '"';
    out += hashes[i];
    out += '"';
  }
  out += ']';
  return out;
}

}  // namespace grix::crypto
