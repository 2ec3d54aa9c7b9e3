/*
 * Checks key derivation, the cipher, the MAC helpers and the random source, partly against fixed
 * values and partly against each other. The derivation tests follow a chain: password and salt
 * give a master key, the master key gives a key set, and the set can be rebuilt from its vault key
 * alone. The cipher tests draw a random key through their fixture, so they assert lengths,
 * inequality and error texts instead of fixed ciphertext.
 */
#include <gtest/gtest.h>

#include <set>

#include "crypto/cipher.h"
#include "crypto/hmac.h"
#include "crypto/kdf.h"
#include "crypto/random.h"
#include "vault/paths.h"

namespace grix::crypto {
namespace {

// Reads 16 bytes from the pointer without checking the length, so the text passed in must hold at
// least 16.
SaltView salt_of(std::string_view sixteen) {
  return SaltView(reinterpret_cast<const std::uint8_t*>(sixteen.data()), 16);
}

TEST(Kdf, Argon2idMatchesReferenceImplementation) {
  // Reference values from the Argon2 reference CLI: -id -t 3 -k 65536 -p 1 -l 32.
  Key32 key = derive_master_key("correct horse", salt_of("grix-salt-16byte"));
  EXPECT_EQ(to_hex(key.span()), "b42a5363709c7e3041c36f621d4325ff120944243e9ad2b67f91c7de41dfe31c");
}

TEST(Kdf, SubkeyIsHmacOfLabelAndCounterByte) {
  Bytes k(32);
  for (int i = 0; i < 32; ++i) k[i] = static_cast<std::uint8_t>(i);
  KeyView key(k.data(), 32);
  EXPECT_EQ(to_hex(derive_subkey(key, kVaultKeyLabel).span()),
            "493d02d543516176359baa6bfad1ee67fe3c26d2745c5a5e3927f2b48fa6e5d3");
  // Rebuilds the expected subkey by hand: the label's bytes, then one 0x01 byte, run through
  // HMAC-SHA-256 with the same key. Changing the label or the counter byte would change the
  // derived keys.
  Bytes message = to_bytes(kIntegrityKeyLabel);
  message.push_back(0x01);
  EXPECT_EQ(to_hex(derive_subkey(key, kIntegrityKeyLabel).span()), to_hex(hmac_sha256(key, message)));
}

TEST(Kdf, KeySetIsDeterministicAndEveryInputByteMatters) {
  // Much smaller than the 3 and 65536 of the reference value above, since this test runs the
  // derivation six times.
  const KdfParams fast{1, 8 * 1024};
  auto set_for = [&](std::string_view password, std::string_view salt) {
    Key32 master = derive_master_key(password, salt_of(salt), fast);
    return derive_key_set(master.span());
  };
  KeySet base = set_for("pässword", "0123456789abcdef");
  EXPECT_EQ(base, set_for("pässword", "0123456789abcdef"));
  // One changed byte of password or salt; an empty password; a decomposed accent (no normalisation).
  for (auto [password, salt] : std::vector<std::pair<std::string, std::string>>{
           {"pässwore", "0123456789abcdef"},
           {"pässword", "0123456789abcdee"},
           {"", "0123456789abcdef"},
           {"pa\xcc\x88ssword", "0123456789abcdef"}}) {
    KeySet other = set_for(password, salt);
    // Compares the four 32-byte keys one by one, k = 2 covering bytes 64 to 95. Comparing whole
    // sets would pass even if only one key had changed.
    for (int k = 0; k < 4; ++k) {
      EXPECT_NE(to_hex(base.bytes().subspan(k * 32, 32)), to_hex(other.bytes().subspan(k * 32, 32)))
          << "key " << k << " for password '" << password << "'";
    }
  }
}

TEST(Kdf, KeySetFromVaultKeyRebuildsTheWholeSet) {
  Key32 master = derive_master_key("pw", salt_of("0123456789abcdef"), KdfParams{1, 8 * 1024});
  KeySet set = derive_key_set(master.span());
  EXPECT_EQ(key_set_from_vault_key(set.vault_key()), set);
}

TEST(Kdf, WipedKeySetIsAllZero) {
  Key32 master = derive_master_key("pw", salt_of("0123456789abcdef"), KdfParams{1, 8 * 1024});
  KeySet set = derive_key_set(master.span());
  set.wipe();
  for (auto b : set.bytes()) EXPECT_EQ(b, 0);
}

class CipherTest : public ::testing::Test {
 protected:
  // Must stay declared before the view below: members are initialised in declaration order, and
  // the view points into this buffer.
  Bytes key_bytes = random_bytes(32);
  KeyView key{key_bytes.data(), 32};
};

TEST_F(CipherTest, RoundTripsWithFreshNonceAndFixedOverhead) {
  for (std::size_t size : {0u, 1u, 7u, 4096u, 1u << 20}) {
    Bytes plain = random_bytes(size);
    auto a = encrypt_data(key, plain);
    auto b = encrypt_data(key, plain);
    ASSERT_TRUE(a.ok() && b.ok());
    // The overhead is 28 bytes whatever the size: 0 gives 28, 4096 gives 4124.
    EXPECT_EQ(a->size(), size + 28);
    EXPECT_NE(*a, *b);
    auto back = decrypt_data(key, *a);
    ASSERT_TRUE(back.ok()) << back.message();
    EXPECT_EQ(*back, plain);
  }
}

TEST_F(CipherTest, RejectsShortTamperedOrForeignValues) {
  Bytes blob = *encrypt_data(key, to_bytes("grix-v1"));
  ASSERT_EQ(blob.size(), 35u);
  // 27 bytes is one short of the overhead and fails on length alone; 28 bytes passes that check
  // and fails authentication instead.
  EXPECT_EQ(decrypt_data(key, Bytes(27, 0)).message(), "invalid ciphertext length");
  EXPECT_EQ(decrypt_data(key, Bytes()).message(), "invalid ciphertext length");
  EXPECT_EQ(decrypt_data(key, Bytes(28, 0)).message(), "decryption failed");
  // Flips each of the 35 * 8 = 280 bits in turn, so no byte of the value is left unauthenticated.
  // Bit 9, for example, is mask 2 in byte 1.
  for (std::size_t bit = 0; bit < blob.size() * 8; ++bit) {
    Bytes tampered = blob;
    tampered[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
    ASSERT_EQ(decrypt_data(key, tampered).message(), "decryption failed") << "bit " << bit;
  }
  Bytes other = random_bytes(32);
  EXPECT_EQ(decrypt_data(KeyView(other.data(), 32), blob).message(), "decryption failed");
}

TEST(Hmac, TagHashesAreCaseAndSpaceSensitiveAndKeepDuplicates) {
  Bytes k = random_bytes(32);
  auto hashes = hash_tags(KeyView(k.data(), 32), {"Work", "work", " Work", "Work"});
  ASSERT_EQ(hashes.size(), 4u);
  EXPECT_EQ(std::set<std::string>(hashes.begin(), hashes.end()).size(), 3u);
  EXPECT_EQ(hashes[0], hashes[3]);
  EXPECT_EQ(hashes[0].size(), 64u);
  EXPECT_EQ(tag_hashes_json({}), "[]");
  EXPECT_EQ(tag_hashes_json({"ab", "cd"}), "[\"ab\",\"cd\"]");
}

TEST(Hmac, MacCompareNeedsSameLengthAndBytes) {
  Bytes a(32, 7);
  EXPECT_TRUE(mac_equal(a, Bytes(32, 7)));
  EXPECT_FALSE(mac_equal(a, Bytes(31, 7)));
  EXPECT_FALSE(mac_equal(a, Bytes(33, 7)));
  EXPECT_FALSE(mac_equal(a, Bytes()));
  // Differs from the first buffer in the last byte only, which a comparison that stopped early
  // would miss.
  Bytes b = a;
  b[31] = 8;
  EXPECT_FALSE(mac_equal(a, b));
}

TEST(Random, CountsAndUuids) {
  EXPECT_TRUE(random_bytes(0).empty());
  EXPECT_EQ(random_bytes(16).size(), 16u);
  for (int i = 0; i < 100; ++i) {
    std::string id = new_uuid_v4();
    ASSERT_TRUE(vault::is_safe_id(id)) << id;
    // Index 14 holds the UUID's version digit. Index 19 starts with the variant bits 10, which
    // leaves 8, 9, a or b.
    EXPECT_EQ(id[14], '4');
    EXPECT_TRUE(id[19] == '8' || id[19] == '9' || id[19] == 'a' || id[19] == 'b');
  }
}

}  // namespace
}  // namespace grix::crypto
