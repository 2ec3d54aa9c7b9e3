/*
 * Follows a recovery phrase from raw entropy to an unwrapped vault key. The first tests check
 * encoding, seed derivation and parsing without a vault. The fixture tests create a vault on disk,
 * store a salt and an encrypted key as rows of vault_meta, and read them back over one open
 * connection. They then replace, damage or remove those rows and check which error comes out, so
 * the salt and blob must always be treated as a matching pair.
 */
#include <gtest/gtest.h>

#include "crypto/bip39.h"
#include "crypto/cipher.h"
#include "crypto/random.h"
#include "support/temp_dir.h"
#include "support/test_env.h"
#include "support/vault_helpers.h"
#include "vault/creation.h"
#include "vault/recovery.h"

namespace grix::vault {
namespace {

using crypto::RecoveryPhrase;

// The separator depends on whether out is still empty, so the words a and b give "a b" with no
// blank at either end. The comparison with canonical_text relies on that.
std::string join(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& w : words) out += (out.empty() ? "" : " ") + w;
  return out;
}

TEST(Bip39, KnownVectors) {
  auto zero = RecoveryPhrase::from_entropy(Bytes(32, 0));
  ASSERT_TRUE(zero.ok());
  // 256 zero bits fill 23 words of 11 bits (253 bits) with index 0. The last word joins the 3 bits
  // left over with 8 checksum bits, which is why it differs.
  std::vector<std::string> expected(23, "abandon");
  expected.push_back("art");
  EXPECT_EQ(zero->words(), expected);
  // PBKDF2-HMAC-SHA512(phrase, "mnemonic", 2048), computed independently.
  EXPECT_EQ(to_hex(zero->seed().span()),
            "408b285c123836004f4b8842c89324c1f01382450c0d439af345ba7fc49acf705489c6fc77dbd4e3dc1dd8cc6bc9f043db8ada"
            "1e243c4a0eafb290d399480840");
  // With every bit set the first 23 words take the highest index, 2047. The last one again differs
  // because of its checksum bits.
  auto ones = RecoveryPhrase::from_entropy(Bytes(32, 0xff));
  EXPECT_EQ(join(ones->words()),
            "zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo vote");
}

TEST(Bip39, ParsesWhateverTheSpacingAndChecksEverything) {
  auto made = RecoveryPhrase::from_entropy(crypto::random_bytes(32));
  const std::string canonical = join(made->words());
  EXPECT_EQ(made->canonical_text().text(), canonical);
  std::string spaced = "  \n" + canonical + "\t\n";
  // Starting at 5 skips the two leading blanks; the first word begins at 3 and has at least three
  // letters, so no gap is missed. The insert is 3 bytes long and pushes the original blank to at +
  // 3, so the search resumes at at + 4. Resuming at at + 1 would find the inserted blank and never
  // end.
  for (std::size_t at = spaced.find(' ', 5); at != std::string::npos; at = spaced.find(' ', at + 4)) {
    spaced.insert(at, "\xc2\xa0 ");  // no-break space and extra blanks between words
  }
  auto parsed = RecoveryPhrase::parse(spaced);
  ASSERT_TRUE(parsed.ok()) << parsed.message();
  EXPECT_EQ(*parsed, *made);

  // Ends in a blank so that a 24th word can be appended directly. Used alone it holds 23 words and
  // must be refused despite that blank.
  std::string abandon23 = "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
                          "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
                          "abandon ";
  EXPECT_TRUE(RecoveryPhrase::parse(abandon23 + "art").ok());
  for (const std::string& bad : {abandon23 + "abandon",  // checksum
                                 abandon23 + "Art",      // case matters
                                 abandon23 + "artx",     // not a word
                                 abandon23,              // 23 words
                                 std::string()}) {
    EXPECT_FALSE(RecoveryPhrase::parse(bad).ok()) << bad;
  }
}

// Gives each test a new vault that has no recovery rows yet, plus an open connection to its
// database.
class RecoveryMaterial : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(initialize_vault("pw", temp.path(), test_env.env).ok());
    conn.emplace(std::move(open_database(database_path(temp.path()))).value());
  }
  crypto::KeyView vault_key() const { return crypto::KeyView(vault_key_bytes.data(), 32); }
  // Runs the whole recovery path and returns the first error met: parsing the words, loading the
  // salt, loading the blob, then decrypting. An absent salt row is not an error, since the loader
  // returns an empty optional that is passed on to unwrap_vault_key.
  Result<crypto::Key32> unwrap(std::string_view words) {
    auto phrase = RecoveryPhrase::parse(words);
    if (!phrase.ok()) return phrase.error();
    GRIX_TRY_ASSIGN(auto salt, load_recovery_salt(*conn));
    GRIX_TRY_ASSIGN(Bytes blob, load_recovery_blob(*conn));
    return unwrap_vault_key(blob, *phrase, salt, test_env.env.kdf);
  }

  testing::TempDir temp;
  testing::VaultTestEnv test_env;
  // Random bytes unrelated to the password vault made in SetUp; the tests only need to get the
  // same 32 bytes back.
  Bytes vault_key_bytes = crypto::random_bytes(32);
  // Empty until SetUp has created the database. Being declared last it is destroyed first, so the
  // connection is gone before the TempDir that holds its file.
  std::optional<db::Connection> conn;
};

TEST_F(RecoveryMaterial, GeneratedPhraseUnwrapsTheVaultKey) {
  EXPECT_EQ(load_recovery_blob(*conn).message(), "No recovery key found for this vault");
  auto words = generate_recovery_phrase(*conn, vault_key(), test_env.env.kdf);
  ASSERT_TRUE(words.ok()) << words.message();
  ASSERT_EQ(words->size(), 24u);
  EXPECT_EQ(testing::query_int(temp.path(), "SELECT length(value) FROM vault_meta WHERE key = 'recovery_salt'"), 16);
  // The stored blob is 28 bytes longer than the 32-byte key it wraps.
  EXPECT_EQ(testing::query_int(temp.path(), "SELECT length(value) FROM vault_meta WHERE key = 'recovery_blob'"), 60);
  auto key = unwrap(join(*words));
  ASSERT_TRUE(key.ok()) << key.message();
  EXPECT_EQ(to_hex(key->span()), to_hex(vault_key()));
}

// The first phrase still parses, as its checksum is intact. It fails because the stored salt and
// blob now belong to the second phrase.
TEST_F(RecoveryMaterial, OnlyTheLatestPhraseWorks) {
  auto first = generate_recovery_phrase(*conn, vault_key(), test_env.env.kdf);
  auto second = generate_recovery_phrase(*conn, vault_key(), test_env.env.kdf);
  ASSERT_NE(*first, *second);
  EXPECT_EQ(unwrap(join(*first)).message(), std::string(kBadRecoveryWordsText));
  EXPECT_TRUE(unwrap(join(*second)).ok());
}

// Builds the saltless form by hand: the wrapping key comes from the first 32 bytes of the seed and
// a label, with no KDF settings involved. Only the blob row is inserted, so the missing salt is
// what must lead the unwrap to this derivation.
TEST_F(RecoveryMaterial, LegacyMaterialWithoutSaltUnwraps) {
  auto phrase = RecoveryPhrase::from_entropy(crypto::random_bytes(32));
  auto seed = phrase->seed();
  auto key = crypto::derive_subkey(crypto::KeyView(seed.data(), 32), crypto::kRecoveryKeyLabel);
  Bytes blob = *crypto::encrypt_data(key.span(), vault_key());
  auto insert = conn->execute("INSERT INTO vault_meta (key, value) VALUES ('recovery_blob', ?1)", blob);
  ASSERT_TRUE(insert.ok());
  EXPECT_FALSE(load_recovery_salt(*conn)->has_value());
  auto unwrapped = unwrap(join(phrase->words()));
  ASSERT_TRUE(unwrapped.ok()) << unwrapped.message();
  EXPECT_EQ(to_hex(unwrapped->span()), to_hex(vault_key()));
}

TEST_F(RecoveryMaterial, DamagedMaterialGivesItsOwnTexts) {
  auto words = *generate_recovery_phrase(*conn, vault_key(), test_env.env.kdf);
  // One byte either side of the 16 that a generated salt has. The words are correct, so the length
  // alone causes the failure.
  for (int size : {15, 17}) {
    testing::run_sql(temp.path(), "UPDATE vault_meta SET value = randomblob(" + std::to_string(size) +
                                      ") WHERE key = 'recovery_salt'");
    EXPECT_EQ(unwrap(join(words)).message(), "invalid recovery salt length");
  }
  // A blob that holds a 31-byte value under the right phrase key.
  auto phrase = RecoveryPhrase::parse(join(words));
  // The loop left a 17-byte salt behind, so a valid salt is stored together with a blob encrypted
  // under the key derived from it. Decryption then succeeds and only the length of the result, 31
  // instead of 32, is wrong.
  Bytes salt = crypto::random_bytes(16);
  auto key = derive_recovery_key(*phrase, crypto::SaltView(salt.data(), 16), test_env.env.kdf);
  Bytes short_blob = *crypto::encrypt_data(key.span(), Bytes(31, 1));
  ASSERT_TRUE(conn->execute("UPDATE vault_meta SET value = ?1 WHERE key = 'recovery_salt'", salt).ok());
  ASSERT_TRUE(conn->execute("UPDATE vault_meta SET value = ?1 WHERE key = 'recovery_blob'", short_blob).ok());
  EXPECT_EQ(unwrap(join(words)).message(), "Invalid vault key length");
  // A one-byte blob cannot be decrypted, and that is reported with the same text as wrong words.
  ASSERT_TRUE(conn->execute("UPDATE vault_meta SET value = x'00' WHERE key = 'recovery_blob'").ok());
  EXPECT_EQ(unwrap(join(words)).message(), std::string(kBadRecoveryWordsText));
  ASSERT_TRUE(conn->execute("DELETE FROM vault_meta WHERE key = 'recovery_blob'").ok());
  EXPECT_EQ(load_recovery_blob(*conn).message(), std::string(kNoRecoveryKeyText));
}

// The trigger aborts only the insert of the blob row, and its text becomes the error message. If a
// new salt stayed behind next to the old blob, the old words would derive a different key, so the
// final unwrap shows that both rows survived together.
TEST_F(RecoveryMaterial, AFailedStoreKeepsTheOldMaterialWhole) {
  auto old_words = *generate_recovery_phrase(*conn, vault_key(), test_env.env.kdf);
  ASSERT_TRUE(conn->execute_batch("CREATE TRIGGER no_blob BEFORE INSERT ON vault_meta WHEN NEW.key = 'recovery_blob' "
                                  "BEGIN SELECT RAISE(ABORT, 'disk full'); END;")
                  .ok());
  auto failed = generate_recovery_phrase(*conn, vault_key(), test_env.env.kdf);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.message(), "disk full");
  EXPECT_TRUE(unwrap(join(old_words)).ok());
}

}  // namespace
}  // namespace grix::vault
