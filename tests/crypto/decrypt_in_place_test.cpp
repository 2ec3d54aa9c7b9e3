/*
 * Checks decryption that works inside the caller's own buffer. A success gives a view of the
 * plaintext just behind the nonce, while a failure gives an error and leaves zeros where the text
 * would be. The values are sealed with encrypt_data first, so both functions must agree on the
 * stored form.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "crypto/cipher.h"
#include "crypto/random.h"

namespace grix::crypto {
namespace {

KeyView key_of(const Bytes& bytes) { return KeyView(bytes.data(), 32); }

TEST(DecryptInPlace, GivesThePlaintextInsideTheValue) {
  const Bytes key = random_bytes(32);
  const Bytes plaintext = random_bytes(1000);
  Bytes value = *encrypt_data(key_of(key), plaintext);
  auto inside = decrypt_in_place(key_of(key), value);
  ASSERT_TRUE(inside.ok()) << inside.message();
  // Proves that nothing was copied: the result points into the value, so it is usable only while
  // that buffer lives.
  EXPECT_EQ(inside->data(), value.data() + kNonceSize);
  EXPECT_EQ(Bytes(inside->begin(), inside->end()), plaintext);

  Bytes empty = *encrypt_data(key_of(key), {});
  EXPECT_TRUE(decrypt_in_place(key_of(key), empty)->empty());
}

TEST(DecryptInPlace, ReleasesNothingUnauthenticated) {
  const Bytes key = random_bytes(32);
  const Bytes other = random_bytes(32);
  Bytes value = *encrypt_data(key_of(key), as_bytes("a secret note body"));
  auto refused = decrypt_in_place(key_of(other), value);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.message(), "decryption failed");
  // What the wrong key produced is not left behind in the buffer.
  const auto text = std::span<const std::uint8_t>(value).subspan(kNonceSize, value.size() - kBlobOverhead);
  EXPECT_TRUE(std::all_of(text.begin(), text.end(), [](std::uint8_t b) { return b == 0; }));

  Bytes tampered = *encrypt_data(key_of(key), as_bytes("x"));
  // Flips a bit in the first byte after the nonce, the only ciphertext byte of this one-character
  // text.
  tampered[kNonceSize] ^= 1;
  EXPECT_EQ(decrypt_in_place(key_of(key), tampered).message(), "decryption failed");
  Bytes short_value(27, 0);
  EXPECT_EQ(decrypt_in_place(key_of(key), short_value).message(), "invalid ciphertext length");
}

}  // namespace
}  // namespace grix::crypto
