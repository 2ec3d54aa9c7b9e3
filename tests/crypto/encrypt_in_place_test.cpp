#include <gtest/gtest.h>

#include "crypto/cipher.h"
#include "crypto/random.h"

namespace grix::crypto {
namespace {

KeyView key_of(const Bytes& bytes) { return KeyView(bytes.data(), 32); }

// `plaintext` with the room for the nonce in front and for the tag behind.
Bytes with_room(const Bytes& plaintext) {
  Bytes value(kNonceSize, 0xEE);
  value.insert(value.end(), plaintext.begin(), plaintext.end());
  value.insert(value.end(), kTagSize, 0xEE);
  return value;
}

TEST(EncryptInPlace, MakesTheSameFormAsANewBuffer) {
  const Bytes key = random_bytes(32);
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{63}, std::size_t{64}, std::size_t{65},
                           std::size_t{100000}}) {
    const Bytes plaintext = random_bytes(size);
    Bytes value = with_room(plaintext);
    ASSERT_TRUE(encrypt_in_place(key_of(key), value).ok()) << size;
    EXPECT_EQ(*decrypt_data(key_of(key), value), plaintext) << size;
    // A fresh nonce every time: the same text never seals to the same bytes.
    Bytes again = with_room(plaintext);
    ASSERT_TRUE(encrypt_in_place(key_of(key), again).ok());
    EXPECT_NE(Bytes(again.begin(), again.begin() + kNonceSize), Bytes(value.begin(), value.begin() + kNonceSize));
  }
}

TEST(EncryptInPlace, RefusesAValueWithoutRoomForNonceAndTag) {
  const Bytes key = random_bytes(32);
  Bytes too_short(kBlobOverhead - 1, 0);
  EXPECT_EQ(encrypt_in_place(key_of(key), too_short).message(), "encryption failed");
}

}  // namespace
}  // namespace grix::crypto
