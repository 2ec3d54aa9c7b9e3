/*
 * Computes HMAC-SHA256 through OpenSSL, whole or in pieces, and builds the tag hashes on the
 * one-call form. The streaming object readies its context in the constructor, absorbs pieces in
 * the order update receives them, and yields the MAC from finish. OpenSSL failures are not
 * returned to callers but go to fatal.
 */
#include "crypto/hmac.h"

#include <openssl/crypto.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/params.h>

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

HmacSha256::HmacSha256(KeyView key) : ctx_(nullptr) {
  EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  ctx_ = mac != nullptr ? EVP_MAC_CTX_new(mac) : nullptr;
  // The context holds its own reference to the algorithm, so this one can be dropped at once.
  // Freeing null does nothing, which leaves a failed fetch to the check below.
  EVP_MAC_free(mac);
  char digest[] = "SHA256";
  OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0), OSSL_PARAM_construct_end()};
  if (ctx_ == nullptr || EVP_MAC_init(ctx_, key.data(), key.size(), params) != 1) fatal("HMAC-SHA256 failed");
}

HmacSha256::~HmacSha256() { EVP_MAC_CTX_free(ctx_); }

void HmacSha256::update(ByteView data) {
  if (EVP_MAC_update(ctx_, data.data(), data.size()) != 1) fatal("HMAC-SHA256 failed");
}

Mac HmacSha256::finish() {
  Mac out{};
  std::size_t len = 0;
  if (EVP_MAC_final(ctx_, out.data(), &len, out.size()) != 1 || len != out.size()) fatal("HMAC-SHA256 failed");
  return out;
}

bool mac_equal(ByteView a, ByteView b) {
  // CRYPTO_memcmp reads the same number of bytes from both buffers, so unequal lengths must be
  // turned away first.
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
    // Added without escaping, so entries must be free of quotes and backslashes, as the hex from
    // hash_tags is.
    out += hashes[i];
    out += '"';
  }
  out += ']';
  return out;
}

}  // namespace grix::crypto
