/*
 * Zeroes memory through OPENSSL_cleanse; null or empty input is skipped.
 */
#include "crypto/secret.h"

#include <openssl/crypto.h>

namespace grix::crypto {

void secure_wipe(void* data, std::size_t size) {
  if (data != nullptr && size > 0) OPENSSL_cleanse(data, size);
}

}  // namespace grix::crypto
